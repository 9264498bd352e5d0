// Costs of the drawing calls a frame makes, on a 1920x1080 back buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/win32.h"

namespace {

// Times five kinds of drawing call, each alone, on a memory bitmap. A BackBuffer per benchmark
// supplies the DC, with a red pen and a null brush selected so that closed shapes get an outline
// only. End points are worked out before the timed loop, which then holds little but drawing
// calls. The destructor first selects the old objects again, because GDI objects should not be
// deleted while a DC still holds them.
class BackBuffer {
 public:
  BackBuffer() {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(nullptr, 1920, 1080);
    oldBitmap_ = SelectObject(dc_, bitmap_);
    pen_ = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    oldPen_ = SelectObject(dc_, pen_);
    oldBrush_ = SelectObject(dc_, GetStockObject(NULL_BRUSH));
  }
  ~BackBuffer() {
    SelectObject(dc_, oldBrush_);
    SelectObject(dc_, oldPen_);
    SelectObject(dc_, oldBitmap_);
    DeleteObject(pen_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HPEN pen_;
  HGDIOBJ oldBitmap_, oldPen_, oldBrush_;
};

// 10,000 lines of 1 to 7 pixels in every direction, spread over the bitmap.
void BM_ShortLines(benchmark::State& state) {
  BackBuffer bb;
  struct Seg {
    int x0, y0, x1, y1;
  };
  std::vector<Seg> segs;
  for (int i = 0; i < 10000; ++i) {
    // The steps share no factor with the ranges, so the starts spread out before they repeat. x
    // stays in 10 to 1909 and y in 10 to 1069, which keeps lines of up to 7 pixels inside the
    // bitmap.
    int x = 10 + (i * 97) % 1900, y = 10 + (i * 61) % 1060;
    int len = 1 + i % 7;
    double a = i * 0.7;
    // The casts cut towards zero: i = 1 gives length 2 at 0.7 radians, so a line from (107, 71) to
    // (108, 72).
    segs.push_back({x, y, x + static_cast<int>(len * std::cos(a)),
                    y + static_cast<int>(len * std::sin(a))});
  }
  for (auto _ : state) {
    for (const Seg& s : segs) {
      MoveToEx(bb.dc(), s.x0, s.y0, nullptr);
      LineTo(bb.dc(), s.x1, s.y1);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(segs.size()));
}
BENCHMARK(BM_ShortLines)->Unit(benchmark::kMicrosecond);

// 1,000 arcs of radius 150 spanning state.range(0) degrees, at many angles:
// the time should follow the span, not the size of the circle.
void BM_Arcs(benchmark::State& state) {
  BackBuffer bb;
  const double span = static_cast<double>(state.range(0)) * 3.141592653589793 / 180.0;
  const int cx = 960, cy = 540, r = 150;
  struct Call {
    int xs, ys, xe, ye;
  };
  std::vector<Call> calls;
  for (int i = 0; i < 1000; ++i) {
    double a = i * 0.37;
    // Arc takes only directions from these points, so they lie 1000 pixels out, where rounding to
    // whole pixels hardly turns the ray. Subtracting the sine makes the angle grow
    // counterclockwise on screen, the way Arc draws. For i = 0 and 90 degrees the rays end at
    // (1960, 540) and (960, -460).
    calls.push_back({cx + static_cast<int>(1000 * std::cos(a)),
                     cy - static_cast<int>(1000 * std::sin(a)),
                     cx + static_cast<int>(1000 * std::cos(a + span)),
                     cy - static_cast<int>(1000 * std::sin(a + span))});
  }
  for (auto _ : state) {
    for (const Call& c : calls)
      Arc(bb.dc(), cx - r, cy - r, cx + r, cy + r, c.xs, c.ys, c.xe, c.ye);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Arcs)->Arg(1)->Arg(10)->Arg(90)->Arg(180)->Unit(benchmark::kMicrosecond);

// Whole circles of radius 150 and 170, for comparison with the arcs.
void BM_Circles(benchmark::State& state) {
  BackBuffer bb;
  const int r = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) Ellipse(bb.dc(), 960 - r, 540 - r, 960 + r, 540 + r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Circles)->Arg(150)->Arg(170)->Unit(benchmark::kMicrosecond);

void BM_FullPatBlt(benchmark::State& state) {
  BackBuffer bb;
  // PATCOPY paints with the selected brush, and the null brush would leave nothing to time.
  SelectObject(bb.dc(), GetStockObject(BLACK_BRUSH));
  for (auto _ : state) {
    PatBlt(bb.dc(), 0, 0, 1920, 1080, PATCOPY);
    benchmark::ClobberMemory();
  }
  SelectObject(bb.dc(), GetStockObject(NULL_BRUSH));
}
BENCHMARK(BM_FullPatBlt)->Unit(benchmark::kMicrosecond);

void BM_Caption(benchmark::State& state) {
  BackBuffer bb;
  const char caption[] = "2006\x94\x4E 3\x8C\x8E 4\x93\xFA";
  for (auto _ : state) {
    // The count leaves out the literal's closing zero.
    TextOutA(bb.dc(), 900, 700, caption, sizeof caption - 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Caption)->Unit(benchmark::kMicrosecond);

}  // namespace
