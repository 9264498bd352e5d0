// Pixel rules of the drawing calls, on small odd-sized bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/win32.h"
#include "tests/support/gdi_fixture.h"

namespace {

using kelvane::test::TracedBitmap;
using Pixels = std::set<std::pair<int, int>>;

Pixels Lit(const TracedBitmap& b) {
  Pixels out;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.Pixel(x, y) != 0) out.insert({x, y});
  return out;
}

class WithPen {
 public:
  WithPen(HDC dc, COLORREF c) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, c)) {
    old_ = SelectObject(dc_, pen_);
  }
  ~WithPen() {
    SelectObject(dc_, old_);
    DeleteObject(pen_);
  }

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ old_;
};

// --- lines -----------------------------------------------------------------

TEST(GdiLine, EndPixelUnsetAndChainsJoin) {
  TracedBitmap b(9, 5);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  MoveToEx(b.dc(), 1, 1, nullptr);
  LineTo(b.dc(), 7, 1);
  LineTo(b.dc(), 7, 4);
  LineTo(b.dc(), 1, 1);
  EXPECT_EQ(b.Picture(0, 0, 9, 5),
            ".........\n"
            ".#######.\n"
            "...##..#.\n"
            ".....###.\n"
            ".......#.")
      << b.Picture(0, 0, 9, 5);
}

TEST(GdiLine, StartSetEndUnsetInEveryDirection) {
  // From the centre of an 11x11 bitmap to points all around it.
  const int c = 5;
  for (int ex = 0; ex <= 10; ++ex) {
    for (int ey = 0; ey <= 10; ++ey) {
      if (ex == c && ey == c) continue;
      TracedBitmap b(11, 11);
      WithPen pen(b.dc(), RGB(255, 255, 255));
      MoveToEx(b.dc(), c, c, nullptr);
      LineTo(b.dc(), ex, ey);
      int steps = std::max(std::abs(ex - c), std::abs(ey - c));
      EXPECT_NE(b.Pixel(c, c), 0u) << ex << "," << ey;
      EXPECT_EQ(b.Pixel(ex, ey), 0u) << ex << "," << ey;
      EXPECT_EQ(b.CountLit(), steps) << ex << "," << ey;
    }
  }
}

// One-step segments (most of a frame's) at and across the edges: the start
// pixel when it lies on the bitmap, never the end.
TEST(GdiLine, OneStepSegmentsAtTheEdges) {
  struct Seg {
    int x0, y0, x1, y1;
    int lit;  // 1: (x0, y0) set; 0: nothing set
  };
  const Seg segs[] = {
      {0, 0, -1, -1, 1}, {-1, -1, 0, 0, 0}, {4, 2, 5, 2, 1}, {5, 2, 4, 2, 0},
      {4, 2, 4, 3, 1},   {4, 3, 4, 2, 0},   {2, -1, 2, 0, 0}, {2, 0, 2, -1, 1},
      {INT_MAX, 1, INT_MAX - 1, 1, 0},    {INT_MIN, 1, INT_MIN + 1, 2, 0},
  };
  for (const Seg& s : segs) {
    TracedBitmap b(5, 3);
    WithPen pen(b.dc(), RGB(255, 255, 255));
    MoveToEx(b.dc(), s.x0, s.y0, nullptr);
    LineTo(b.dc(), s.x1, s.y1);
    EXPECT_EQ(b.CountLit(), s.lit) << s.x0 << "," << s.y0 << " -> " << s.x1 << "," << s.y1;
    if (s.lit == 1) {
      EXPECT_NE(b.Pixel(s.x0, s.y0), 0u) << s.x0 << "," << s.y0;
    }
  }
}

TEST(GdiLine, ZeroLengthDrawsNothingButMoves) {
  TracedBitmap b(5, 5);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  MoveToEx(b.dc(), 2, 2, nullptr);
  LineTo(b.dc(), 2, 2);
  EXPECT_EQ(b.CountLit(), 0);
  LineTo(b.dc(), 4, 2);
  EXPECT_EQ(b.Picture(0, 2, 5, 1), "..##.");
  POINT old{};
  MoveToEx(b.dc(), 0, 0, &old);
  EXPECT_EQ(old.x, 4);
  EXPECT_EQ(old.y, 2);
}

TEST(GdiLine, ColourChannelsAreNotSwapped) {
  TracedBitmap b(3, 1);
  WithPen pen(b.dc(), RGB(255, 0, 0));  // red: COLORREF 0x0000FF
  MoveToEx(b.dc(), 0, 0, nullptr);
  LineTo(b.dc(), 3, 0);
  EXPECT_EQ(b.Pixel(0, 0), 0xFF0000u);  // 0x00RRGGBB in memory
  EXPECT_EQ(GetPixel(b.dc(), 2, 0), RGB(255, 0, 0));
}

// Clipped lines set exactly the pixels of the same line drawn whole: draw
// each segment into a small bitmap and into a big one that holds it whole,
// then compare the small bitmap's window of the big one.
TEST(GdiLine, ClippingKeepsTheUnclippedPixels) {
  const int W = 13, H = 9, O = 40;  // small bitmap at (O, O) of the big one
  std::vector<std::vector<int>> segs;
  for (int x0 = -30; x0 <= 45; x0 += 15)
    for (int y0 = -35; y0 <= 40; y0 += 25)
      for (int x1 : {-31, -3, 0, 6, 12, 13, 44})
        for (int y1 : {-34, -1, 4, 9, 39}) segs.push_back({x0, y0, x1, y1});
  for (const auto& s : segs) {
    TracedBitmap small(W, H), big(W + 2 * O, H + 2 * O);
    {
      WithPen p1(small.dc(), RGB(255, 255, 255));
      WithPen p2(big.dc(), RGB(255, 255, 255));
      MoveToEx(small.dc(), s[0], s[1], nullptr);
      LineTo(small.dc(), s[2], s[3]);
      MoveToEx(big.dc(), s[0] + O, s[1] + O, nullptr);
      LineTo(big.dc(), s[2] + O, s[3] + O);
    }
    ASSERT_EQ(small.Picture(0, 0, W, H), big.Picture(O, O, W, H))
        << s[0] << "," << s[1] << " -> " << s[2] << "," << s[3];
  }
}

TEST(GdiLine, ExtremeCoordinatesAreClippedQuickly) {
  TracedBitmap b(7, 5);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  HDC dc = b.dc();
  MoveToEx(dc, INT_MIN, INT_MIN, nullptr);
  LineTo(dc, INT_MAX, INT_MAX);  // the diagonal crosses the bitmap
  EXPECT_EQ(b.CountLit(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_NE(b.Pixel(i, i), 0u);
  const int far[] = {INT_MIN, INT_MIN + 1, -100000, -1, 0, 3, 100000, INT_MAX - 1, INT_MAX};
  for (int x0 : far)
    for (int y0 : far)
      for (int x1 : far)
        for (int y1 : far) {
          MoveToEx(dc, x0, y0, nullptr);
          LineTo(dc, x1, y1);
        }
  // A horizontal line through the bitmap from one end of int to the other.
  TracedBitmap h(7, 5);
  WithPen pen2(h.dc(), RGB(255, 255, 255));
  MoveToEx(h.dc(), INT_MAX, 2, nullptr);
  LineTo(h.dc(), INT_MIN, 2);
  EXPECT_EQ(h.Picture(0, 2, 7, 1), "#######");
  EXPECT_EQ(h.CountLit(), 7);
}

// --- ellipses --------------------------------------------------------------

Pixels EllipsePixels(int w, int h, int l, int t, int r, int bt, bool fill) {
  TracedBitmap b(w, h);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(b.dc(), GetStockObject(fill ? GRAY_BRUSH : NULL_BRUSH));
  Ellipse(b.dc(), l, t, r, bt);
  SelectObject(b.dc(), old);
  return Lit(b);
}

TEST(GdiEllipse, OutlineStaysInsideTheBoxAndTouchesItsEdges) {
  for (int w = 1; w <= 24; ++w) {
    for (int h = 1; h <= 24; h += (h < 6 ? 1 : 5)) {
      Pixels px = EllipsePixels(30, 30, 3, 2, 3 + w, 2 + h, false);
      int minX = 99, maxX = -1, minY = 99, maxY = -1;
      for (auto [x, y] : px) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
      EXPECT_EQ(minX, 3) << w << "x" << h;
      EXPECT_EQ(maxX, 3 + w - 1) << w << "x" << h;  // right edge outside
      EXPECT_EQ(minY, 2) << w << "x" << h;
      EXPECT_EQ(maxY, 2 + h - 1) << w << "x" << h;  // bottom edge outside
      // Symmetric about both axes of the box, odd and even sizes alike.
      for (auto [x, y] : px) {
        EXPECT_TRUE(px.count({3 + (3 + w - 1) - x, y})) << w << "x" << h;
        EXPECT_TRUE(px.count({x, 2 + (2 + h - 1) - y})) << w << "x" << h;
      }
    }
  }
}

TEST(GdiEllipse, SmallCircles) {
  TracedBitmap b(9, 9);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  SelectObject(b.dc(), GetStockObject(NULL_BRUSH));
  Ellipse(b.dc(), 1, 1, 8, 8);  // 7x7
  EXPECT_EQ(b.Picture(0, 0, 9, 9),
            ".........\n"
            "...###...\n"
            "..#...#..\n"
            ".#.....#.\n"
            ".#.....#.\n"
            ".#.....#.\n"
            "..#...#..\n"
            "...###...\n"
            ".........")
      << b.Picture(0, 0, 9, 9);
  SelectObject(b.dc(), GetStockObject(WHITE_BRUSH));
}

// The outline is closed: what cannot be reached from outside without
// crossing it is exactly what the brush fills, for every size.
TEST(GdiEllipse, OutlineIsClosedAroundTheFill) {
  for (int w = 1; w <= 120; w += (w < 6 ? 1 : 7)) {
    for (int h = 1; h <= 120; h += (h < 5 ? 1 : 11)) {
      const int W = w + 4, H = h + 4;
      TracedBitmap outline(W, H), filled(W, H);
      {
        WithPen p1(outline.dc(), RGB(255, 255, 255));
        WithPen p2(filled.dc(), RGB(255, 255, 255));
        SelectObject(outline.dc(), GetStockObject(NULL_BRUSH));
        Ellipse(outline.dc(), 2, 2, 2 + w, 2 + h);
        SelectObject(outline.dc(), GetStockObject(WHITE_BRUSH));
        SelectObject(filled.dc(), GetStockObject(GRAY_BRUSH));
        Ellipse(filled.dc(), 2, 2, 2 + w, 2 + h);
        SelectObject(filled.dc(), GetStockObject(WHITE_BRUSH));
      }
      kelvane::gdi::PixelView ov, fv;
      ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(outline.bitmap(), &ov));
      ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(filled.bitmap(), &fv));
      std::vector<char> outside(W * H, 0);
      std::vector<int> todo{0};
      while (!todo.empty()) {
        int i = todo.back();
        todo.pop_back();
        if (outside[i] || ov.pixels[i] != 0) continue;
        outside[i] = 1;
        int x = i % W, y = i / W;
        if (x > 0) todo.push_back(i - 1);
        if (x < W - 1) todo.push_back(i + 1);
        if (y > 0) todo.push_back(i - W);
        if (y < H - 1) todo.push_back(i + W);
      }
      for (int i = 0; i < W * H; ++i) {
        ASSERT_EQ(outside[i] != 0, fv.pixels[i] == 0)
            << w << "x" << h << " at " << i % W << "," << i / W;
        if (ov.pixels[i] != 0) {
          ASSERT_EQ(fv.pixels[i], 0xFFFFFFu) << w << "x" << h;
        }
      }
    }
  }
}

TEST(GdiEllipse, BrushFillsTheInsideOnlyAndNullBrushLeavesIt) {
  TracedBitmap b(15, 11);
  HDC dc = b.dc();
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  PatBlt(dc, 0, 0, 15, 11, PATCOPY);  // white everywhere (the default brush)
  WithPen pen(dc, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Ellipse(dc, 2, 1, 13, 10);
  EXPECT_EQ(b.Pixel(7, 5), 0xFFFFFFu);  // inside untouched
  EXPECT_EQ(b.Pixel(2, 5), 0xFF0000u);  // outline red
  SelectObject(dc, blue);
  Ellipse(dc, 2, 1, 13, 10);
  SelectObject(dc, old);
  DeleteObject(blue);
  // Row by row: outside white, the outline red, between the outline blue.
  for (int y = 0; y < 11; ++y) {
    std::string row;
    for (int x = 0; x < 15; ++x) {
      std::uint32_t p = b.Pixel(x, y);
      row += p == 0xFFFFFFu ? '.' : p == 0xFF0000u ? 'R' : p == 0x0000FFu ? 'b' : '?';
    }
    std::size_t first = row.find('R'), last = row.rfind('R');
    if (first == std::string::npos) {
      EXPECT_EQ(row, std::string(15, '.')) << y;
      continue;
    }
    EXPECT_EQ(row.find_first_not_of('.'), first) << row;
    EXPECT_EQ(row.find_last_not_of('.'), last) << row;
    for (std::size_t x = first; x <= last; ++x) EXPECT_NE(row[x], '.') << row;
    EXPECT_EQ(row.find('?'), std::string::npos) << row;
  }
  EXPECT_EQ(b.Pixel(7, 5), 0x0000FFu);
}

// The brush alone (no outline drawn over it) fills the pixel centres strictly
// inside the ellipse through the centres of the box's extreme pixels, so the
// outline's extreme pixels, whose centres lie on that ellipse, stay unfilled.
// In doubled coordinates about the centre, a w x h box has A = w - 1 and
// B = h - 1, and pixel (x, y) is inside when X^2 B^2 + Y^2 A^2 < A^2 B^2.
TEST(GdiEllipse, FillAloneStopsShortOfTheOutlinesExtremePixels) {
  for (int w = 3; w <= 5; ++w) {
    for (int h = 3; h <= 5; ++h) {
      TracedBitmap b(w + 2, h + 2);
      HGDIOBJ oldPen = SelectObject(b.dc(), GetStockObject(NULL_PEN));
      Ellipse(b.dc(), 1, 1, 1 + w, 1 + h);  // the default white brush
      SelectObject(b.dc(), oldPen);
      const long A = w - 1, B = h - 1;
      Pixels inside;
      for (int y = 1; y < 1 + h; ++y)
        for (int x = 1; x < 1 + w; ++x) {
          const long X = 2 * x - (1 + (1 + w) - 1), Y = 2 * y - (1 + (1 + h) - 1);
          if (X * X * B * B + Y * Y * A * A < A * A * B * B) inside.insert({x, y});
        }
      EXPECT_EQ(Lit(b), inside) << w << "x" << h << "\n" << b.Picture(0, 0, w + 2, h + 2);
      // The outline's pixels on the box's edges: its middle column(s) and row(s).
      EXPECT_FALSE(inside.count({1, 1 + h / 2}) || inside.count({w, 1 + h / 2}) ||
                   inside.count({1 + w / 2, 1}) || inside.count({1 + w / 2, h}))
          << w << "x" << h;
    }
  }
}

// Boxes too tall for 64-bit products (a height of 65536 or more) still put
// the outline's top on the box's top row. Over the 64 columns around the
// centre the curve of a 60000-wide box falls by at most 32^2 * h / 30000^2 / 2
// rows (under 0.04 for h = 65536, 0.8 for h = 1,200,000): one straight row.
TEST(GdiEllipse, HugeBoxesStillDrawTheirTopRow) {
  for (int h : {65536, 65537, 100000, 1200000}) {
    TracedBitmap b(64, 6);
    WithPen pen(b.dc(), RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(b.dc(), GetStockObject(NULL_BRUSH));
    Ellipse(b.dc(), 32 - 30000, 2, 32 + 30000, 2 + h);
    SelectObject(b.dc(), old);
    EXPECT_EQ(b.Picture(0, 0, 64, 6), std::string(64, '.') + "\n" + std::string(64, '.') + "\n" +
                                          std::string(64, '#') + "\n" + std::string(64, '.') +
                                          "\n" + std::string(64, '.') + "\n" +
                                          std::string(64, '.'))
        << "height " << h;
  }
}

TEST(GdiEllipse, InvertedBoxIsNormalisedAndEmptyBoxDrawsNothing) {
  EXPECT_EQ(EllipsePixels(20, 20, 15, 14, 3, 2, true),
            EllipsePixels(20, 20, 3, 2, 15, 14, true));
  EXPECT_EQ(EllipsePixels(20, 20, 3, 14, 15, 2, false),
            EllipsePixels(20, 20, 3, 2, 15, 14, false));
  EXPECT_TRUE(EllipsePixels(20, 20, 5, 2, 5, 14, true).empty());
  EXPECT_TRUE(EllipsePixels(20, 20, 3, 7, 15, 7, true).empty());
  EXPECT_EQ(EllipsePixels(5, 5, 2, 2, 3, 3, true), (Pixels{{2, 2}}));
}

TEST(GdiEllipse, HugeBoxesAreClippedAndBounded) {
  TracedBitmap b(31, 21);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  HDC dc = b.dc();
  const int far[] = {INT_MIN, -1000000, -5, 10, 1000000, INT_MAX};
  for (int l : far)
    for (int t : far)
      for (int r : far)
        for (int bt : far) Ellipse(dc, l, t, r, bt);
  // A circle of radius 10^6 centred left of the bitmap crosses it as an
  // almost straight column of pixels near x = 10.
  TracedBitmap c(31, 21);
  WithPen pen2(c.dc(), RGB(255, 255, 255));
  SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
  Ellipse(c.dc(), -1999990, -999990, 10 + 1, 1000010 + 1);
  SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
  for (int y = 0; y < 21; ++y) EXPECT_NE(c.Pixel(10, y), 0u) << y;
  EXPECT_EQ(c.CountLit(), 21);
}

// --- arcs ------------------------------------------------------------------

// Pixels of the outline of box (l, t, r, b) whose direction from the box
// centre lies counterclockwise on screen from ray s to ray e.
TEST(GdiArc, IsTheEllipseOutlineRestrictedToTheSweep) {
  struct Box {
    int l, t, r, b;
  } boxes[] = {{2, 2, 27, 27}, {2, 3, 28, 20}, {1, 1, 8, 26}, {4, 4, 9, 9}, {3, 3, 4, 20}};
  const int rays[][2] = {{30, 14}, {14, 0}, {0, 0}, {0, 14}, {14, 30}, {30, 30},
                         {29, 13}, {15, 1}, {14, 14}, {-20, 3}, {20, 1000}};
  for (const Box& bx : boxes) {
    Pixels whole = EllipsePixels(32, 32, bx.l, bx.t, bx.r, bx.b, false);
    // Doubled offsets from the centre of the extreme pixels, y up.
    auto dir = [&](int x, int y) {
      return std::pair<long long, long long>{2LL * x - (bx.l + bx.r - 1),
                                             (bx.t + bx.b - 1) - 2LL * y};
    };
    for (auto& s : rays) {
      for (auto& e : rays) {
        TracedBitmap b(32, 32);
        WithPen pen(b.dc(), RGB(255, 255, 255));
        Arc(b.dc(), bx.l, bx.t, bx.r, bx.b, s[0], s[1], e[0], e[1]);
        auto [sx, sy] = dir(s[0], s[1]);
        auto [ex, ey] = dir(e[0], e[1]);
        if (sx == 0 && sy == 0) sx = 1;
        if (ex == 0 && ey == 0) ex = 1;
        auto cross = [](long long ax, long long ay, long long bx2, long long by) {
          return ax * by - ay * bx2;
        };
        Pixels want;
        for (auto [x, y] : whole) {
          auto [px, py] = dir(x, y);
          long long se = cross(sx, sy, ex, ey);
          bool in;
          if (se == 0 && sx * ex + sy * ey > 0)
            in = true;
          else if (se > 0)
            in = cross(sx, sy, px, py) >= 0 && cross(px, py, ex, ey) >= 0;
          else
            in = !(cross(ex, ey, px, py) > 0 && cross(px, py, sx, sy) > 0);
          if (in) want.insert({x, y});
        }
        ASSERT_EQ(Lit(b), want) << "box " << bx.l << "," << bx.t << "," << bx.r << ","
                                << bx.b << " from " << s[0] << "," << s[1] << " to "
                                << e[0] << "," << e[1];
      }
    }
  }
}

// The same on the frame's kind of figure: short and long arcs all around a
// larger circle and an ellipse, rays given by far-away points.
TEST(GdiArc, ManyAnglesOnLargerFigures) {
  struct Box {
    int l, t, r, b;
  } boxes[] = {{4, 4, 85, 85}, {3, 10, 88, 70}, {5, 2, 61, 89}};
  const double kPi = 3.141592653589793;
  for (const Box& bx : boxes) {
    const int N = 92;
    TracedBitmap whole(N, N);
    {
      WithPen pen(whole.dc(), RGB(255, 255, 255));
      SelectObject(whole.dc(), GetStockObject(NULL_BRUSH));
      Ellipse(whole.dc(), bx.l, bx.t, bx.r, bx.b);
      SelectObject(whole.dc(), GetStockObject(WHITE_BRUSH));
    }
    long long cx2 = bx.l + bx.r - 1, cy2 = bx.t + bx.b - 1;
    kelvane::gdi::PixelView wv, av;
    ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(whole.bitmap(), &wv));
    TracedBitmap b(N, N);
    ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(b.bitmap(), &av));
    for (int i = 0; i < 48; ++i) {
      for (double spanDeg : {1.0, 7.5, 10.0, 45.0, 90.0, 179.0, 180.0, 181.0, 300.0}) {
        double a0 = i * 7.5 * kPi / 180 + 0.01, a1 = a0 + spanDeg * kPi / 180;
        int xs = static_cast<int>(cx2 / 2 + 500 * std::cos(a0));
        int ys = static_cast<int>(cy2 / 2 - 500 * std::sin(a0));
        int xe = static_cast<int>(cx2 / 2 + 500 * std::cos(a1));
        int ye = static_cast<int>(cy2 / 2 - 500 * std::sin(a1));
        std::fill(av.pixels, av.pixels + N * N, 0u);
        {
          WithPen pen(b.dc(), RGB(255, 255, 255));
          Arc(b.dc(), bx.l, bx.t, bx.r, bx.b, xs, ys, xe, ye);
        }
        long long sx = 2LL * xs - cx2, sy = cy2 - 2LL * ys;
        long long ex = 2LL * xe - cx2, ey = cy2 - 2LL * ye;
        auto cross = [](long long ax, long long ay, long long bx2, long long by) {
          return ax * by - ay * bx2;
        };
        long long se = cross(sx, sy, ex, ey);
        for (int y = 0; y < N; ++y) {
          for (int x = 0; x < N; ++x) {
            long long px = 2LL * x - cx2, py = cy2 - 2LL * y;
            bool in = se > 0 ? cross(sx, sy, px, py) >= 0 && cross(px, py, ex, ey) >= 0
                             : !(cross(ex, ey, px, py) > 0 && cross(px, py, sx, sy) > 0);
            bool want = wv.pixels[y * N + x] != 0 && in;
            ASSERT_EQ(av.pixels[y * N + x] != 0, want)
                << "box " << bx.l << "," << bx.t << "," << bx.r << "," << bx.b << " from "
                << xs << "," << ys << " to " << xe << "," << ye << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// Clipped ellipses and arcs set exactly the pixels of the whole figure that
// fall on the bitmap.
TEST(GdiEllipse, ClippingKeepsTheUnclippedPixels) {
  const int W = 17, H = 13, O = 60;
  struct Call {
    int l, t, r, b, xs, ys, xe, ye;
  } calls[] = {
      {-20, -15, 30, 25, 0, 0, 0, 0},        {-40, 3, 10, 11, 0, 0, 0, 0},
      {5, -50, 12, 60, 0, 0, 0, 0},           {-30, -30, 45, 40, 40, 5, -5, 10},
      {-30, -30, 45, 40, 3, -40, 3, 50},      {-2, -2, 19, 15, 100, 0, -100, 1},
      {10, 6, 70, 50, 10, 40, 40, 40},        {-55, -40, 16, 12, -20, -14, 16, 12},
      {-50, -50, 50, 50, 20, -20, 20, 20},    {-50, -50, 50, 50, 20, 20, 20, -20},
  };
  for (const Call& k : calls) {
    for (bool arc : {false, true}) {
      TracedBitmap small(W, H), big(W + 2 * O, H + 2 * O);
      {
        WithPen p1(small.dc(), RGB(255, 255, 255));
        WithPen p2(big.dc(), RGB(255, 255, 255));
        SelectObject(small.dc(), GetStockObject(NULL_BRUSH));
        SelectObject(big.dc(), GetStockObject(NULL_BRUSH));
        if (arc) {
          Arc(small.dc(), k.l, k.t, k.r, k.b, k.xs, k.ys, k.xe, k.ye);
          Arc(big.dc(), k.l + O, k.t + O, k.r + O, k.b + O, k.xs + O, k.ys + O, k.xe + O,
              k.ye + O);
        } else {
          Ellipse(small.dc(), k.l, k.t, k.r, k.b);
          Ellipse(big.dc(), k.l + O, k.t + O, k.r + O, k.b + O);
        }
        SelectObject(small.dc(), GetStockObject(WHITE_BRUSH));
        SelectObject(big.dc(), GetStockObject(WHITE_BRUSH));
      }
      ASSERT_EQ(small.Picture(0, 0, W, H), big.Picture(O, O, W, H))
          << (arc ? "Arc " : "Ellipse ") << k.l << "," << k.t << "," << k.r << "," << k.b;
    }
  }
}

TEST(GdiArc, RunsCounterclockwiseOnScreen) {
  // From the right (3 o'clock) to the top (12 o'clock): the upper right quarter.
  TracedBitmap b(21, 21);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  Arc(b.dc(), 0, 0, 21, 21, 20, 10, 10, 0);
  for (auto [x, y] : Lit(b)) {
    EXPECT_GE(x, 10);
    EXPECT_LE(y, 10);
  }
  EXPECT_NE(b.Pixel(20, 10), 0u);
  EXPECT_NE(b.Pixel(10, 0), 0u);
  EXPECT_EQ(b.Pixel(0, 10), 0u);
}

TEST(GdiArc, EqualRaysDrawTheWholeEllipse) {
  Pixels whole = EllipsePixels(25, 25, 1, 2, 24, 21, false);
  TracedBitmap b(25, 25);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  Arc(b.dc(), 1, 2, 24, 21, 22, 10, 32, 9);  // same direction, different points
  EXPECT_EQ(Lit(b), whole);
}

TEST(GdiArc, HugeArgumentsAreBounded) {
  TracedBitmap b(17, 13);
  WithPen pen(b.dc(), RGB(255, 255, 255));
  const int far[] = {INT_MIN, -7, 8, INT_MAX};
  for (int l : far)
    for (int t : far)
      for (int r : far)
        for (int bt : far)
          for (int xs : far)
            for (int ye : far) Arc(b.dc(), l, t, r, bt, xs, INT_MAX, INT_MIN, ye);
  SUCCEED();
}

// --- blits -----------------------------------------------------------------

TEST(GdiPatBlt, FillsWithTheBrushClippedAndNothingUnderNullBrush) {
  TracedBitmap b(7, 5);
  HDC dc = b.dc();
  HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(PatBlt(dc, 5, -2, 10, 4, PATCOPY));
  EXPECT_TRUE(PatBlt(dc, 2, 4, -2, -2, PATCOPY));  // negative extents reach back
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(PatBlt(dc, 0, 0, 7, 5, PATCOPY));
  EXPECT_FALSE(PatBlt(dc, 0, 0, 7, 5, 0x00AA0029));
  SelectObject(dc, old);
  EXPECT_TRUE(PatBlt(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, PATCOPY));  // ends at -2,-2
  EXPECT_EQ(b.Picture(0, 0, 7, 5),
            ".....##\n"
            ".....##\n"
            "##.....\n"
            "##.....\n"
            ".......");
  EXPECT_TRUE(PatBlt(dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, PATCOPY));
  EXPECT_TRUE(PatBlt(dc, INT_MAX, INT_MAX, INT_MIN, INT_MIN, PATCOPY));
  EXPECT_EQ(b.CountLit(), 35);
}

TEST(GdiBitBlt, CopiesOneToOneClippedToBoth) {
  TracedBitmap src(4, 3), dst(6, 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(src.dc(), x, y, RGB(x + 1, y + 1, 7));
  EXPECT_TRUE(BitBlt(dst.dc(), 3, -1, 10, 10, src.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.Pixel(3, 0), kelvane::gdi::PixelFromColorref(RGB(1, 2, 7)));
  EXPECT_EQ(dst.Pixel(5, 1), kelvane::gdi::PixelFromColorref(RGB(3, 3, 7)));
  EXPECT_EQ(dst.CountLit(), 3 * 2);
  EXPECT_TRUE(BitBlt(dst.dc(), 0, 2, 2, 2, src.dc(), 3, 2, SRCCOPY));  // 1x1 left
  EXPECT_EQ(dst.Pixel(0, 2), kelvane::gdi::PixelFromColorref(RGB(4, 3, 7)));
  EXPECT_EQ(dst.CountLit(), 7);
  EXPECT_TRUE(BitBlt(dst.dc(), INT_MIN, INT_MAX, INT_MAX, INT_MAX, src.dc(), INT_MAX,
                     INT_MIN, SRCCOPY));
  EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, PATCOPY));
  EXPECT_EQ(dst.CountLit(), 7);
}

TEST(GdiBitBlt, OverlappingCopyWithinOneBitmap) {
  TracedBitmap b(5, 5);
  for (int i = 0; i < 5; ++i) SetPixel(b.dc(), i, i, RGB(255, 255, 255));
  EXPECT_TRUE(BitBlt(b.dc(), 1, 1, 4, 4, b.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(b.Picture(0, 0, 5, 5),
            "#....\n"
            ".#...\n"
            "..#..\n"
            "...#.\n"
            "....#");
  EXPECT_TRUE(BitBlt(b.dc(), 0, 0, 4, 4, b.dc(), 1, 0, SRCCOPY));
  EXPECT_EQ(b.Picture(0, 0, 5, 5),
            ".....\n"
            "#....\n"
            ".#...\n"
            "..#..\n"
            "....#");
}

// A copy within one bitmap that moves its rows by one, up or down (or its
// columns): each row must be read before it is written over, or one pixel
// is smeared down the whole block (or, moving up, the copy reads back rows
// it has already cleared).
TEST(GdiBitBlt, OverlappingCopyByOneRowDoesNotSmear) {
  struct Case {
    int px, py;          // the one lit pixel
    int dx, dy, sx, sy;  // a 5 x 5 block from (sx, sy) to (dx, dy)
    const char* want;    // the 7 x 7 bitmap after the copy
  };
  const Case cases[] = {
      {3, 1, 1, 2, 1, 1,  // one row down
       ".......\n...#...\n...#...\n.......\n.......\n.......\n......."},
      {3, 5, 1, 1, 1, 2,  // one row up
       ".......\n.......\n.......\n.......\n...#...\n.......\n......."},
      {1, 3, 2, 1, 1, 1,  // one column right
       ".......\n.......\n.......\n.##....\n.......\n.......\n......."},
      {5, 3, 1, 1, 2, 1,  // one column left
       ".......\n.......\n.......\n....#..\n.......\n.......\n......."},
  };
  for (const Case& c : cases) {
    TracedBitmap b(7, 7);
    SetPixel(b.dc(), c.px, c.py, RGB(255, 255, 255));
    EXPECT_TRUE(BitBlt(b.dc(), c.dx, c.dy, 5, 5, b.dc(), c.sx, c.sy, SRCCOPY));
    EXPECT_EQ(b.Picture(0, 0, 7, 7), c.want)
        << "from " << c.sx << "," << c.sy << " to " << c.dx << "," << c.dy << "\n"
        << b.Picture(0, 0, 7, 7);
  }
}

}  // namespace
