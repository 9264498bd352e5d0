// What bench_floor and its capture program (floor_capture) share: the frames
// both draw, and the records in which the capture hands over each frame's
// libm calls.
//
// floor_capture is linked with the libm entry points the frame's code calls
// wrapped (-Wl,--wrap=...), draws the frames and writes every call's argument
// to its standard output; bench_floor runs it at set-up, so its own frames go
// through libm exactly as the programs' do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane::bench {

// The frame size of the floor and its frames: the full-screen saver's at 1080p.
inline constexpr int kFloorWidth = 1920;
inline constexpr int kFloorHeight = 1080;

// Two seconds of frames in the order the programs draw them (ticks of the
// walk in frame_setup.h), so that each frame clears what the last one drew.
inline constexpr int kFloorFrames = 20;
inline constexpr long FloorTick(int frame) { return frame; }

// The libm entry points the frame's code calls (GCC fuses a sin and a cos
// of one argument into one sincos; sqrt is inline and calls out only for a
// negative argument).
enum class MathCall : std::uint32_t { kSincos, kSin, kCos, kTan, kAcos, kAsin, kSqrt, kCount };
inline constexpr const char* kMathCallNames[] = {"sincos", "sin", "cos", "tan",
                                                 "acos",   "asin", "sqrt"};
static_assert(sizeof(kMathCallNames) / sizeof(kMathCallNames[0]) ==
              static_cast<std::size_t>(MathCall::kCount));

// On the capture's standard output, for each frame in turn: a header with
// the number of calls, then that many calls in the order made.
struct CaptureFrameHeader {
  std::uint32_t magic;  // kCaptureMagic
  std::uint32_t calls;
};
struct CapturedCall {
  MathCall call;
  std::uint32_t unused;
  double argument;
};
inline constexpr std::uint32_t kCaptureMagic = 0x464C4F52u;

}  // namespace kelvane::bench
