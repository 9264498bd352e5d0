// Frames to count instructions of (bench/instructions.sh runs this under
// callgrind, counting only inside FrameUnderCount): the 1920 x 1080 frame of
// bench_frame into a memory DC (/0) and into the discarding DC (/1). The
// counts do not drift with the machine's speed as times do, so they show a
// change in the drawing's own work even where the timings are too noisy to.
#include <benchmark/benchmark.h>

#include <ctime>

#include "bench/frame_setup.h"
#include "platform/gdi/discard_dc.h"
#include "platform/win32.h"

namespace {

[[gnu::noinline]] void FrameUnderCount(kelvane::SceneState& state, std::tm& time, long tick) {
  kelvane::bench::StepTo(state, time, tick);
  kelvane::RenderFrameAt(state, time);
}

void BM_CountedFrames(benchmark::State& bench) {
  const bool discard = bench.range(0) != 0;
  kelvane::ScopedOffscreen buffer(nullptr, 1920, 1080);
  HDC discarding = kelvane::gdi::CreateDiscardingDC();
  kelvane::SceneState state =
      discard ? kelvane::bench::MakeScene(discarding, nullptr, 1920, 1080, 1920, 1080)
              : kelvane::bench::MakeScene(buffer.dc(), buffer.bitmap(), 1920, 1080, 1920, 1080);
  std::tm time = kelvane::bench::BenchTime();
  long tick = 0;
  // Past the first frames (the font is loaded, the glyphs cached, the tile
  // map filled as in every later frame).
  for (; tick < 3; ++tick) {
    kelvane::bench::StepTo(state, time, tick);
    kelvane::RenderFrameAt(state, time);
  }
  for (auto _ : bench) {
    FrameUnderCount(state, time, tick++);
    benchmark::ClobberMemory();
  }
  DeleteDC(discarding);
}
BENCHMARK(BM_CountedFrames)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace
