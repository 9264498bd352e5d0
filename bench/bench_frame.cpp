// One whole frame, as both programs draw it ten times a second, walking
// through a minute tick by tick:
// - BM_Frame: RenderFrameAt with the client area the size of the screen-sized
//   back buffer (and with a trace attached);
// - the floor of that frame: a bare fill of a buffer of the same size plus the
//   same frame into a DC that takes every call and draws nothing;
// - BM_FrameInScreen: an 800 x 600 client area in back buffers of several
//   screen sizes (a big buffer should cost next to nothing more);
// - BM_FrameAfterPause: BM_Frame with the programs' 100 ms between frames,
//   the pause untimed: what a frame costs once the caches have gone cold.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "bench/frame_setup.h"
#include "platform/gdi/discard_dc.h"
#include "platform/gdi_trace.h"
#include "platform/win32.h"

namespace {

void RunFrames(benchmark::State& bench, HDC dc, HBITMAP bitmap, int clientW, int clientH,
               int screenW, int screenH) {
  kelvane::SceneState state = kelvane::bench::MakeScene(dc, bitmap, clientW, clientH, screenW, screenH);
  std::tm time = kelvane::bench::BenchTime();
  long tick = 0;
  for (auto _ : bench) {
    kelvane::bench::StepTo(state, time, tick++);
    kelvane::RenderFrameAt(state, time);
    benchmark::ClobberMemory();
  }
}

void BM_Frame(benchmark::State& bench) {
  const int w = static_cast<int>(bench.range(0)), h = static_cast<int>(bench.range(1));
  kelvane::ScopedOffscreen buffer(nullptr, w, h);
  RunFrames(bench, buffer.dc(), buffer.bitmap(), w, h, w, h);
}
BENCHMARK(BM_Frame)
    ->Args({800, 600})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

void BM_FrameTraced(benchmark::State& bench) {
  const int w = static_cast<int>(bench.range(0)), h = static_cast<int>(bench.range(1));
  kelvane::ScopedOffscreen buffer(nullptr, w, h);
  std::string trace;
  trace.reserve(1 << 20);
  kelvane::gdi::StartTrace(buffer.dc(), &trace);
  kelvane::SceneState state = kelvane::bench::MakeScene(buffer.dc(), buffer.bitmap(), w, h, w, h);
  std::tm time = kelvane::bench::BenchTime();
  long tick = 0;
  for (auto _ : bench) {
    kelvane::bench::StepTo(state, time, tick++);
    trace.clear();
    kelvane::RenderFrameAt(state, time);
  }
  kelvane::gdi::StopTrace(buffer.dc());
}
// The pause is slept, as the programs sleep between ticks, so that whatever
// else runs on the machine meanwhile has the caches.
void BM_FrameAfterPause(benchmark::State& bench) {
  const int w = static_cast<int>(bench.range(0)), h = static_cast<int>(bench.range(1));
  kelvane::ScopedOffscreen buffer(nullptr, w, h);
  kelvane::SceneState state = kelvane::bench::MakeScene(buffer.dc(), buffer.bitmap(), w, h, w, h);
  std::tm time = kelvane::bench::BenchTime();
  long tick = 0;
  const timespec pause{0, 100'000'000};
  for (auto _ : bench) {
    bench.PauseTiming();
    nanosleep(&pause, nullptr);
    kelvane::bench::StepTo(state, time, tick++);
    bench.ResumeTiming();
    kelvane::RenderFrameAt(state, time);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameAfterPause)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_FrameTraced)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The first half of the floor: every pixel of a buffer of that size written
// once, by the plainest loop.
void BM_BareFill(benchmark::State& bench) {
  const std::size_t n = static_cast<std::size_t>(bench.range(0)) * static_cast<std::size_t>(bench.range(1));
  std::vector<std::uint32_t> pixels(n, 0xFFFFFFu);
  for (auto _ : bench) {
    std::fill_n(pixels.data(), n, 0u);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareFill)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The second half: the frame's geometry and calls, with nothing drawn.
void BM_FrameDiscarded(benchmark::State& bench) {
  const int w = static_cast<int>(bench.range(0)), h = static_cast<int>(bench.range(1));
  HDC dc = kelvane::gdi::CreateDiscardingDC();
  RunFrames(bench, dc, nullptr, w, h, w, h);
  DeleteDC(dc);
}
BENCHMARK(BM_FrameDiscarded)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_FrameInScreen(benchmark::State& bench) {
  const int w = static_cast<int>(bench.range(0)), h = static_cast<int>(bench.range(1));
  kelvane::ScopedOffscreen buffer(nullptr, w, h);
  RunFrames(bench, buffer.dc(), buffer.bitmap(), 800, 600, w, h);
}
BENCHMARK(BM_FrameInScreen)
    ->Args({800, 600})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
