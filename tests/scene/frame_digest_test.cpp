// Whole frames pinned by digest: the trace and the pixels of the back buffer
// after each frame of a sequence drawn into one buffer, for both programs, at
// several client and screen sizes. The digests are fixed: however the drawing
// paths are made faster, they must keep every traced call and every pixel,
// and any change to a single one shows here. Drawing frame after frame into one buffer also
// checks that a background fill which only repaints what the previous frame
// drew leaves the same pixels as a fill of everything.
//
// KELVANE_PRINT_FRAME_DIGESTS=1 prints the table for the code under test. A
// sequence that fails leaves its last frame as a PNG and its traces beside it
// (the failure message names them).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/gdi_trace.h"
#include "platform/win32.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tests/support/artifacts.h"

namespace {

std::uint64_t Fnv(std::uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}
constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull;

struct Sequence {
  const char* program;  // "window" or "saver"
  int clientW, clientH, screenW, screenH;
  int hour, minute, second;  // of the first frame
  int frames;                // drawn one tick apart into the same buffer
  std::uint64_t trace;       // digest of all the frames' traces
  std::uint64_t pixels;      // digest of the buffer after every frame
};

// The digests every way of drawing the frames must keep.
const Sequence kSequences[] = {
    {"saver", 1920, 1080, 1920, 1080, 10, 8, 27, 6, 0x9f15b708b3ae3cfbull, 0xeed86dbdbf3b9fcfull},
    {"window", 800, 600, 800, 600, 23, 59, 58, 24, 0x1767f701d65064dbull, 0xdaa48d963af19fb0ull},
    {"saver", 640, 480, 1920, 1080, 0, 0, 0, 4, 0x311af38eb8d35ee3ull, 0x619f043d8cdc94a3ull},
    {"window", 1920, 1080, 3840, 2160, 6, 30, 9, 3, 0x2b29ab0c8347f231ull, 0x8a4e4c294c33f23aull},
    {"saver", 152, 100, 152, 100, 12, 0, 59, 12, 0x03310a5504eeede9ull, 0x2054b763b4239768ull},
};

struct Digests {
  std::uint64_t trace = kFnvBasis;
  std::uint64_t pixels = kFnvBasis;
  std::string traces;                 // every frame's, one after another
  std::vector<std::uint32_t> last;    // the buffer after the last frame
  int width = 0, height = 0;
};

// Draws the sequence, with a trace attached or not (an untraced memory DC may
// take other paths to the same pixels).
Digests Draw(const Sequence& s, bool traced) {
  const kelvane::Variant& program = std::string(s.program) == "saver"
                                            ? kelvane::kSaverVariant
                                            : kelvane::kWindowVariant;
  // The pixels are read from a copy, so that the buffer itself is only ever
  // drawn on through the DC, as in the programs.
  const kelvane::ScopedOffscreen copyBuffer(nullptr, s.screenW, s.screenH);
  const HDC copyDc = copyBuffer.dc();
  const HBITMAP copy = copyBuffer.bitmap();

  // The back buffer as the programs make it (white).
  kelvane::SceneState state;
  state.variant = &program;
  state.screenWidth = s.screenW;
  state.screenHeight = s.screenH;
  kelvane::CreateBackBuffer(state, nullptr);
  const HDC dc = state.backBuffer;
  kelvane::SetEngineSize(state, s.clientW, s.clientH, 3);

  std::tm time{};
  time.tm_year = 106;
  time.tm_mon = 2;
  time.tm_mday = 4;
  time.tm_hour = s.hour;
  time.tm_min = s.minute;
  time.tm_sec = s.second;
  state.lastSecond = s.second;

  Digests d;
  std::string trace;
  if (traced) kelvane::gdi::StartTrace(dc, &trace);
  for (int frame = 0; frame < s.frames; ++frame) {
    // Ten ticks a second; the second changes every tenth frame.
    if (frame > 0 && frame % 10 == 0) {
      time.tm_sec = (time.tm_sec + 1) % 60;
    }
    kelvane::AdvanceTick(state);
    trace.clear();
    kelvane::RenderFrameAt(state, time);
    d.trace = Fnv(d.trace, trace.data(), trace.size());
    BitBlt(copyDc, 0, 0, s.screenW, s.screenH, dc, 0, 0, SRCCOPY);
    kelvane::gdi::PixelView view;
    EXPECT_TRUE(kelvane::gdi::GetBitmapPixels(copy, &view));
    for (int y = 0; y < view.height; ++y)
      d.pixels = Fnv(d.pixels, view.pixels + static_cast<std::size_t>(y) * view.stride,
                     static_cast<std::size_t>(view.width) * 4);
    d.traces += trace;
    if (frame + 1 == s.frames) {
      d.width = view.width;
      d.height = view.height;
      d.last.resize(static_cast<std::size_t>(view.width) * view.height);
      for (int y = 0; y < view.height; ++y)
        std::copy_n(view.pixels + static_cast<std::size_t>(y) * view.stride, view.width,
                    d.last.begin() + static_cast<std::ptrdiff_t>(y) * view.width);
    }
  }
  if (traced) kelvane::gdi::StopTrace(dc);

  kelvane::DestroyBackBuffer(state);
  return d;
}

// Leaves the last frame and the traces of a sequence that failed; the text
// for the failure message naming them. (Only digests are kept of the frames
// as they should be: compare with a build that passes, e.g. through
// kelvane_snapshot.)
std::string Leave(const std::string& name, const Digests& d) {
  const std::string png =
      kelvane::test::WriteArtifactPng(name + ".actual.png", d.last.data(), d.width, d.height,
                                      d.width);
  std::string said = "\n  the last frame drawn: " + png;
  if (!d.traces.empty())
    said += "\n  the traces of its frames: " +
            kelvane::test::WriteArtifactText(name + ".actual.trace", d.traces);
  return said;
}

TEST(FrameDigest, TracesAndPixelsOfFrameSequencesAreUnchanged) {
  const bool print = std::getenv("KELVANE_PRINT_FRAME_DIGESTS") != nullptr;
  for (const Sequence& s : kSequences) {
    Digests d = Draw(s, true);
    if (print) {
      std::printf("    {\"%s\", %d, %d, %d, %d, %d, %d, %d, %d, 0x%016llxull, 0x%016llxull},\n",
                  s.program, s.clientW, s.clientH, s.screenW, s.screenH, s.hour, s.minute,
                  s.second, s.frames, static_cast<unsigned long long>(d.trace),
                  static_cast<unsigned long long>(d.pixels));
      continue;
    }
    const std::string name = std::string(s.program) + "-" + std::to_string(s.clientW) + "x" +
                             std::to_string(s.clientH) + "-in-" + std::to_string(s.screenW) +
                             "x" + std::to_string(s.screenH);
    SCOPED_TRACE(name);
    Digests untraced = Draw(s, false);
    EXPECT_EQ(d.trace, s.trace) << Leave(name, d);
    EXPECT_EQ(d.pixels, s.pixels) << Leave(name, d);
    EXPECT_EQ(untraced.pixels, s.pixels) << "untraced" << Leave(name + "-untraced", untraced);
  }
}

}  // namespace
