// One whole frame, as both programs draw it ten times a second: RenderFrameAt
// into a screen-sized memory back buffer, with and without a trace attached.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "platform/gdi_trace.h"
#include "platform/win32.h"
#include "scene/deliverable.h"
#include "scene/scene.h"

namespace {

struct Buffer {
  Buffer(int width, int height) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    old = SelectObject(dc, bitmap);
  }
  ~Buffer() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

void RunFrames(benchmark::State& bench, bool traced) {
  const int width = static_cast<int>(bench.range(0));
  const int height = static_cast<int>(bench.range(1));
  Buffer buffer(width, height);
  SceneState state;
  state.deliverable = &kelvane::kSaverDeliverable;
  state.screenWidth = width;
  state.screenHeight = height;
  state.backBuffer = buffer.dc;
  state.backBufferBitmap = buffer.bitmap;
  SetEngineSize(state, width, height, 3);
  std::tm time{};
  time.tm_year = 106;
  time.tm_mon = 2;
  time.tm_mday = 4;
  time.tm_hour = 10;
  time.tm_min = 8;
  std::string trace;
  if (traced) kelvane::gdi::StartTrace(buffer.dc, &trace);
  int tick = 0;
  for (auto _ : bench) {
    // Walk through a minute tick by tick, as the programs do.
    time.tm_sec = (tick / 10) % 60;
    state.lastSecond = time.tm_sec;
    state.tickCount = tick % 10;
    ++tick;
    RenderFrameAt(state, time);
    trace.clear();
  }
  if (traced) kelvane::gdi::StopTrace(buffer.dc);
}

void BM_Frame(benchmark::State& bench) { RunFrames(bench, false); }
void BM_FrameTraced(benchmark::State& bench) { RunFrames(bench, true); }

}  // namespace

BENCHMARK(BM_Frame)
    ->Args({800, 600})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameTraced)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
