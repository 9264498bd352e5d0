// What makes a frame after the programs' 100 ms pause dearer than one drawn
// straight after another: the same 1920x1080 saver frame after
// - a 100 ms sleep (as the programs wait),
// - a 100 ms busy wait on the same core (the core stays awake, its caches
//   are left alone),
// - 64 MiB of other memory touched, with no wait (the caches emptied, the core
//   kept busy),
// - a 10 ms and a 1 ms sleep.
// If the sleep costs much more than the emptied caches, the penalty is the
// idle core (its clock and state on waking), not the frame's memory.
#include <benchmark/benchmark.h>

#include <time.h>

#include <ctime>
#include <vector>

#include "bench/frame_setup.h"
#include "platform/win32.h"

namespace {

enum class Pause { kSleep100, kSpin100, kFlushCaches, kSleep10, kSleep1 };

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Sleep(long ns) {
  const timespec pause{0, ns};
  nanosleep(&pause, nullptr);
}

void FrameAfter(benchmark::State& bench, Pause pause) {
  const int w = 1920, h = 1080;
  kelvane::ScopedOffscreen buffer(nullptr, w, h);
  kelvane::SceneState state = kelvane::bench::MakeScene(buffer.dc(), buffer.bitmap(), w, h, w, h);
  std::tm time = kelvane::bench::BenchTime();
  std::vector<char> other(std::size_t{64} << 20, 1);
  long tick = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    switch (pause) {
      case Pause::kSleep100:
        Sleep(100'000'000);
        break;
      case Pause::kSpin100: {
        const double start = Seconds();
        while (Seconds() - start < 0.1) {
        }
        break;
      }
      case Pause::kFlushCaches:
        for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(other[i] + 1);
        benchmark::ClobberMemory();
        break;
      case Pause::kSleep10:
        Sleep(10'000'000);
        break;
      case Pause::kSleep1:
        Sleep(1'000'000);
        break;
    }
    kelvane::bench::StepTo(state, time, tick++);
    bench.ResumeTiming();
    kelvane::RenderFrameAt(state, time);
    benchmark::ClobberMemory();
  }
}

void BM_FrameAfterSleep100ms(benchmark::State& b) { FrameAfter(b, Pause::kSleep100); }
void BM_FrameAfterSpin100ms(benchmark::State& b) { FrameAfter(b, Pause::kSpin100); }
void BM_FrameAfterCachesEmptied(benchmark::State& b) { FrameAfter(b, Pause::kFlushCaches); }
void BM_FrameAfterSleep10ms(benchmark::State& b) { FrameAfter(b, Pause::kSleep10); }
void BM_FrameAfterSleep1ms(benchmark::State& b) { FrameAfter(b, Pause::kSleep1); }
BENCHMARK(BM_FrameAfterSleep100ms)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterSpin100ms)->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterCachesEmptied)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterSleep10ms)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterSleep1ms)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
