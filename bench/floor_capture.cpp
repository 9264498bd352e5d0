// The capture half of bench_floor: draws the floor's frames as bench_floor
// does, with the libm entry points wrapped, and writes each frame's calls
// (see floor_capture.h) to standard output.
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/floor_capture.h"
#include "bench/frame_setup.h"

using kelvane::bench::CapturedCall;
using kelvane::bench::MathCall;

namespace {

// True only while RenderFrameAt runs, so libm calls made by the scene's set-up or by StepTo stay
// out of the records.
bool capturing = false;
std::vector<CapturedCall> calls;

// The 0 fills the `unused` field, so the raw bytes written out later are all defined.
inline void Record(MathCall call, double argument) {
  if (capturing) calls.push_back({call, 0, argument});
}

}  // namespace

extern "C" {
// With --wrap=sin the linker sends calls of sin to __wrap_sin and resolves __real_sin to libm's
// own; C linkage keeps these names unmangled so that they match.
double __real_sin(double);
double __real_cos(double);
double __real_tan(double);
double __real_acos(double);
double __real_asin(double);
double __real_sqrt(double);
void __real_sincos(double, double*, double*);

double __wrap_sin(double x) { Record(MathCall::kSin, x); return __real_sin(x); }
double __wrap_cos(double x) { Record(MathCall::kCos, x); return __real_cos(x); }
double __wrap_tan(double x) { Record(MathCall::kTan, x); return __real_tan(x); }
double __wrap_acos(double x) { Record(MathCall::kAcos, x); return __real_acos(x); }
double __wrap_asin(double x) { Record(MathCall::kAsin, x); return __real_asin(x); }
double __wrap_sqrt(double x) { Record(MathCall::kSqrt, x); return __real_sqrt(x); }
void __wrap_sincos(double x, double* s, double* c) {
  Record(MathCall::kSincos, x);
  __real_sincos(x, s, c);
}
}

int main() {
  using namespace kelvane::bench;
  kelvane::ScopedOffscreen buffer(nullptr, kFloorWidth, kFloorHeight);
  kelvane::SceneState state = MakeScene(buffer.dc(), buffer.bitmap(), kFloorWidth, kFloorHeight,
                               kFloorWidth, kFloorHeight);
  std::tm time = BenchTime();
  // Room for 32768 calls; clear() keeps the capacity, so only a frame with more calls reallocates.
  calls.reserve(1 << 15);
  for (int frame = 0; frame < kFloorFrames; ++frame) {
    // Frame 13, for example, is drawn at second 1 with tickCount 3.
    StepTo(state, time, FloorTick(frame));
    calls.clear();
    capturing = true;
    kelvane::RenderFrameAt(state, time);
    capturing = false;
    const CaptureFrameHeader header{kCaptureMagic, static_cast<std::uint32_t>(calls.size())};
    // A frame without calls passes: fwrite of zero items returns 0, equal to calls.size().
    if (std::fwrite(&header, sizeof header, 1, stdout) != 1 ||
        std::fwrite(calls.data(), sizeof(CapturedCall), calls.size(), stdout) != calls.size())
      return 1;
  }
  // Output is buffered, so a failed write may surface only at this flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
