// The 1920 x 1080 frame beside its true floor, in one program run:
// - BM_FloorFrame: RenderFrameAt into a memory back buffer, through the
//   floor's frames in order;
// - BM_FloorLibm: each frame's libm calls (captured from the frame itself by
//   floor_capture) made again with the same arguments;
// - BM_FloorPixels: each frame's non-black pixels (read from the frame drawn)
//   stored into a buffer of the same layout, after clearing the last frame's;
// - BM_Floor: both, frame by frame: what no way of drawing these pictures
//   can do without. bench/floor.sh prints BM_FloorFrame / BM_Floor.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/floor_capture.h"
#include "bench/frame_setup.h"
#include "platform/gdi_debug.h"
#include "platform/win32.h"

namespace {

using kelvane::bench::kFloorFrames;
using kelvane::bench::kFloorHeight;
using kelvane::bench::kFloorWidth;
using kelvane::bench::MathCall;

constexpr std::size_t kCalls = static_cast<std::size_t>(MathCall::kCount);

struct FloorFrame {
  std::array<std::vector<double>, kCalls> arguments;  // by MathCall, in the order made
  std::vector<std::uint32_t> offsets;  // of the non-black pixels, in the buffer's layout
  std::vector<std::uint32_t> colours;
};

struct FloorData {
  std::string error;  // set when the frames could not be captured
  std::vector<FloorFrame> frames;
  int stride = 0;
};

// Reads the capture program's records into `data`.
void ReadCalls(FloorData& data) {
  std::unique_ptr<FILE, int (*)(FILE*)> capture(popen("\"" KELVANE_FLOOR_CAPTURE "\"", "r"), pclose);
  if (!capture) {
    data.error = "cannot run " KELVANE_FLOOR_CAPTURE;
    return;
  }
  for (FloorFrame& frame : data.frames) {
    kelvane::bench::CaptureFrameHeader header{};
    std::vector<kelvane::bench::CapturedCall> calls;
    if (std::fread(&header, sizeof header, 1, capture.get()) == 1 &&
        header.magic == kelvane::bench::kCaptureMagic) {
      calls.resize(header.calls);
      if (std::fread(calls.data(), sizeof calls[0], calls.size(), capture.get()) == calls.size()) {
        for (const auto& c : calls) {
          if (c.call >= MathCall::kCount) break;
          frame.arguments[static_cast<std::size_t>(c.call)].push_back(c.argument);
        }
        continue;
      }
    }
    data.error = "short or garbled output from " KELVANE_FLOOR_CAPTURE;
    return;
  }
  if (pclose(capture.release()) != 0) data.error = KELVANE_FLOOR_CAPTURE " failed";
}

// Draws the frames as the capture did and keeps each one's non-black pixels.
void ReadPixels(FloorData& data) {
  kelvane::ScopedOffscreen buffer(nullptr, kFloorWidth, kFloorHeight);
  kelvane::SceneState state = kelvane::bench::MakeScene(buffer.dc(), buffer.bitmap(), kFloorWidth,
                                               kFloorHeight, kFloorWidth, kFloorHeight);
  std::tm time = kelvane::bench::BenchTime();
  for (int i = 0; i < kFloorFrames; ++i) {
    kelvane::bench::StepTo(state, time, kelvane::bench::FloorTick(i));
    kelvane::RenderFrameAt(state, time);
    kelvane::gdi::PixelView view;
    if (!kelvane::gdi::GetBitmapPixels(buffer.bitmap(), &view)) {
      data.error = "the back buffer's pixels cannot be read";
      return;
    }
    data.stride = view.stride;
    FloorFrame& frame = data.frames[static_cast<std::size_t>(i)];
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x) {
        const std::uint32_t offset = static_cast<std::uint32_t>(y * view.stride + x);
        if (view.pixels[offset] != 0) {
          frame.offsets.push_back(offset);
          frame.colours.push_back(view.pixels[offset]);
        }
      }
  }
}

const FloorData& Data() {
  static const FloorData data = [] {
    FloorData d;
    d.frames.resize(kFloorFrames);
    ReadCalls(d);
    if (d.error.empty()) ReadPixels(d);
    return d;
  }();
  return data;
}

void ReplayLibm(const FloorFrame& frame) {
  const auto& a = frame.arguments;
  for (double x : a[static_cast<std::size_t>(MathCall::kSincos)]) {
    double s, c;
    sincos(x, &s, &c);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
  }
  for (double x : a[static_cast<std::size_t>(MathCall::kSin)]) benchmark::DoNotOptimize(std::sin(x));
  for (double x : a[static_cast<std::size_t>(MathCall::kCos)]) benchmark::DoNotOptimize(std::cos(x));
  for (double x : a[static_cast<std::size_t>(MathCall::kTan)]) benchmark::DoNotOptimize(std::tan(x));
  for (double x : a[static_cast<std::size_t>(MathCall::kAcos)]) benchmark::DoNotOptimize(std::acos(x));
  for (double x : a[static_cast<std::size_t>(MathCall::kAsin)]) benchmark::DoNotOptimize(std::asin(x));
  for (double x : a[static_cast<std::size_t>(MathCall::kSqrt)]) benchmark::DoNotOptimize(std::sqrt(x));
}

void StorePixels(std::uint32_t* buffer, const FloorFrame& last, const FloorFrame& frame) {
  for (std::uint32_t offset : last.offsets) buffer[offset] = 0;
  const std::size_t n = frame.offsets.size();
  for (std::size_t i = 0; i < n; ++i) buffer[frame.offsets[i]] = frame.colours[i];
}

// Skips the benchmark when the frames could not be captured.
const FloorData* DataFor(benchmark::State& bench) {
  const FloorData& data = Data();
  if (!data.error.empty()) {
    bench.SkipWithError(data.error.c_str());
    return nullptr;
  }
  return &data;
}

// What a frame holds, averaged over the frames: its libm calls and pixels.
// Every benchmark here reports them (the CSV output wants the same columns in
// each row).
void SetFrameCounters(benchmark::State& bench, const FloorData& data) {
  std::array<double, kCalls> calls{};
  double stored = 0;
  for (const FloorFrame& f : data.frames) {
    for (std::size_t k = 0; k < kCalls; ++k) calls[k] += static_cast<double>(f.arguments[k].size());
    stored += static_cast<double>(f.offsets.size());
  }
  for (std::size_t k = 0; k < kCalls; ++k)
    bench.counters[kelvane::bench::kMathCallNames[k]] = calls[k] / kFloorFrames;
  bench.counters["pixels"] = stored / kFloorFrames;
}

void BM_FloorFrame(benchmark::State& bench) {
  const FloorData* data = DataFor(bench);
  if (!data) return;
  kelvane::ScopedOffscreen buffer(nullptr, kFloorWidth, kFloorHeight);
  kelvane::SceneState state = kelvane::bench::MakeScene(buffer.dc(), buffer.bitmap(), kFloorWidth,
                                               kFloorHeight, kFloorWidth, kFloorHeight);
  std::tm time = kelvane::bench::BenchTime();
  int i = 0;
  for (auto _ : bench) {
    kelvane::bench::StepTo(state, time, kelvane::bench::FloorTick(i));
    kelvane::RenderFrameAt(state, time);
    benchmark::ClobberMemory();
    i = (i + 1) % kFloorFrames;
  }
  SetFrameCounters(bench, *data);
}
BENCHMARK(BM_FloorFrame)->Unit(benchmark::kMicrosecond);

// The floor, or one of its halves: `libm`, `pixels` say which.
void RunFloor(benchmark::State& bench, bool libm, bool pixels) {
  const FloorData* data = DataFor(bench);
  if (!data) return;
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(data->stride) * kFloorHeight, 0);
  std::size_t i = 0;
  for (auto _ : bench) {
    const FloorFrame& frame = data->frames[i];
    const std::size_t last = (i + kFloorFrames - 1) % kFloorFrames;
    if (libm) ReplayLibm(frame);
    if (pixels) StorePixels(buffer.data(), data->frames[last], frame);
    benchmark::ClobberMemory();
    i = (i + 1) % kFloorFrames;
  }
  SetFrameCounters(bench, *data);
}

void BM_FloorLibm(benchmark::State& bench) { RunFloor(bench, true, false); }
void BM_FloorPixels(benchmark::State& bench) { RunFloor(bench, false, true); }
void BM_Floor(benchmark::State& bench) { RunFloor(bench, true, true); }
BENCHMARK(BM_FloorLibm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorPixels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace
