// The mechanism's element drawings into a full-HD back buffer: each of the
// clockwork's twelve gears, and the engine (housing and rotor).
#include <benchmark/benchmark.h>

#include <string>

#include "mechanism/mechanism.h"
#include "platform/win32.h"
#include "scene/variant.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kCx = kWidth / 2;
constexpr int kCy = kHeight / 2;

// The clockwork's gears: centre offset, module, teeth and the element whose
// angle they take.
struct GearRow {
  int dx;
  int dy;
  double m;
  double z;
  int element;  // 1-based, in drawing order
};
constexpr GearRow kGears[12] = {
    {0, 0, 6.0, 48, 1},
    {-60, -157, 6.0, 8, 2},
    {-60, -157, 6.0, 40, 3},
    {-209, -157, 6.0, 8, 4},
    {0, 0, 5.0, 8, 7},
    {157, -87, 5.0, 64, 8},
    {157, -87, 5.333333333333333, 8, 9},
    {0, 0, 5.333333333333333, 60, 10},
    {0, 0, 8.0, 8, 11},
    {158, -25, 8.0, 32, 12},
    {158, -25, 10.0, 8, 13},
    {0, 0, 10.0, 24, 14},
};

// A screen-sized memory DC with a green pen and the null brush selected, as
// the clockwork draws.
class BackBuffer {
 public:
  BackBuffer() {
    dc_ = CreateCompatibleDC(NULL);
    bitmap_ = CreateCompatibleBitmap(nullptr, kWidth, kHeight);
    oldBitmap_ = SelectObject(dc_, bitmap_);
    pen_ = CreatePen(PS_SOLID, 1, 0x00FF00);
    oldPen_ = SelectObject(dc_, pen_);
    oldBrush_ = SelectObject(dc_, GetStockObject(NULL_BRUSH));
  }
  ~BackBuffer() {
    SelectObject(dc_, oldBrush_);
    SelectObject(dc_, oldPen_);
    DeleteObject(pen_);
    SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HPEN pen_;
  HGDIOBJ oldBitmap_;
  HGDIOBJ oldPen_;
  HGDIOBJ oldBrush_;
};

// A drive angle from the middle of a minute (second 27, 4 ticks), in
// kelvane_saver's terms.
double RepresentativeAngles(double angles[kelvane::kClockworkElements]) {
  const kelvane::Variant& saver = kelvane::kSaverVariant;
  const double drive = saver.driveAngle(27, 4.0);
  saver.clockworkAngles(drive, angles);
  return drive;
}

void BM_DrawGear(benchmark::State& state) {
  const GearRow& gear = kGears[state.range(0)];
  double angles[kelvane::kClockworkElements];
  RepresentativeAngles(angles);
  const double theta = angles[gear.element - 1];
  BackBuffer buffer;
  for (auto _ : state)
    kelvane::DrawGear(buffer.dc(), kCx + gear.dx, kCy + gear.dy, gear.m, gear.z, theta);
  state.SetLabel("gear " + std::to_string(state.range(0) + 1) + ": m " +
                 std::to_string(gear.m).substr(0, 4) + ", z " +
                 std::to_string(static_cast<int>(gear.z)));
}
BENCHMARK(BM_DrawGear)->DenseRange(0, 11);

void BM_DrawAllGears(benchmark::State& state) {
  double angles[kelvane::kClockworkElements];
  RepresentativeAngles(angles);
  BackBuffer buffer;
  for (auto _ : state)
    for (const GearRow& gear : kGears)
      kelvane::DrawGear(buffer.dc(), kCx + gear.dx, kCy + gear.dy, gear.m, gear.z,
               angles[gear.element - 1]);
}
BENCHMARK(BM_DrawAllGears);

void BM_DrawEngine(benchmark::State& state) {
  // The engine at the size an 800 x 600 client area gives it.
  double angles[kelvane::kClockworkElements];
  RepresentativeAngles(angles);
  const double shaft = angles[5];
  const int cx = kCx - 209;
  const int cy = kCy - 157;
  BackBuffer buffer;
  for (auto _ : state) {
    kelvane::DrawHousing(buffer.dc(), cx, cy, 100, 14);
    kelvane::DrawRotor(buffer.dc(), cx, cy, 100, 14, shaft,
              kelvane::kSaverVariant.rotorFlankPi);
  }
}
BENCHMARK(BM_DrawEngine);

}  // namespace
