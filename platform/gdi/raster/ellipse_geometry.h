// Ellipse geometry shared by ellipses and arcs: the outline as eight pieces,
// each pixel found by an exact integer root.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/gdi/raster/canvas.h"

namespace kelvane::gdi::raster {

// Everything here is local to each file that includes it (the ellipses' and
// the arcs'): each gets its own copy, which the compiler inlines into that
// file's drawing loops instead of calling across files.
namespace {

[[gnu::always_inline]] inline u64 ISqrt(u64 v) {
  u64 r = static_cast<u64>(std::sqrt(static_cast<double>(v)));
  if (v < (u64{1} << 62)) {  // r <= 2^31 + 1: the squares fit 64 bits
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
  }
  while (static_cast<u128>(r) * r > v) --r;
  while (static_cast<u128>(r + 1) * (r + 1) <= v) ++r;
  return r;
}

// Ellipse geometry in doubled coordinates about the box centre: pixel x has
// X = 2x - (l + r - 1), so pixel centres are 2 apart and the centres of the
// extreme columns are at X = +-A with A = width - 1 (likewise Y, B). All X of
// pixels share A's parity, all Y share B's. The curve is X^2 B^2 + Y^2 A^2 =
// A^2 B^2. A and B are below 2^32, so every product below fits 128 bits; when
// both are below 2^16 they fit 64 bits, which is the usual, faster case.
// Filled in by MakeGeom (left unset here: an arc is too short a call to
// clear it twice).
struct Geom {
  i64 cx2;  // l + r - 1
  i64 cy2;  // t + b - 1
  u64 A;
  u64 B;
  u64 px;  // first column of the quadrant (0 or 1)
  u64 py;
  u64 xEnd;  // last column sampled per column (flat part)
  u64 yEnd;  // last row sampled per row (steep part)
  bool hasCols;
  bool hasRows;
  bool small;
  // A == B > 0: every quotient by A^2 or B^2 below is exact, so it is left
  // out (same values, no divisions).
  bool circle;
  // The pixels at the two ends of each part: ColY(px), ColY(xEnd), RowX(py),
  // RowX(yEnd).
  u64 colFirstY, colLastY, rowFirstX, rowLastX;
};

// Nearest value of parity `par` to sqrt(n / d), halves outward. The result
// never exceeds `limit` (which has parity `par` and bounds the true value).
template <typename W>
u64 NearestRoot(W n, W d, u64 par) {
  u64 k = ISqrt(static_cast<u64>(n / d));  // floor of the true root
  if ((k & 1) != par) return k + 1;
  W k1 = static_cast<W>(k + 1);
  return (n >= k1 * k1 * d) ? k + 2 : k;
}

// NearestRoot(n, 1, par).
template <typename W>
u64 NearestRoot1(W n, u64 par) {
  u64 k = ISqrt(static_cast<u64>(n));
  if ((k & 1) != par) return k + 1;
  W k1 = static_cast<W>(k + 1);
  return (n >= k1 * k1) ? k + 2 : k;
}

template <typename W>
u64 ColYT(const Geom& g, u64 X) {
  if (g.A == 0) return g.B;
  W a2 = static_cast<W>(g.A) * g.A;
  if (g.circle) return NearestRoot1<W>(a2 - static_cast<W>(X) * X, g.py);
  W b2 = static_cast<W>(g.B) * g.B;
  W n = b2 * (a2 - static_cast<W>(X) * X);
  return NearestRoot<W>(n, a2, g.py);
}

template <typename W>
u64 RowXT(const Geom& g, u64 Y) {
  if (g.B == 0) return g.A;
  W b2 = static_cast<W>(g.B) * g.B;
  if (g.circle) return NearestRoot1<W>(b2 - static_cast<W>(Y) * Y, g.px);
  W a2 = static_cast<W>(g.A) * g.A;
  W n = a2 * (b2 - static_cast<W>(Y) * Y);
  return NearestRoot<W>(n, b2, g.px);
}

[[gnu::always_inline]] inline u64 ColY(const Geom& g, u64 X) {
  return g.small ? ColYT<u64>(g, X) : ColYT<u128>(g, X);
}
[[gnu::always_inline]] inline u64 RowX(const Geom& g, u64 Y) {
  return g.small ? RowXT<u64>(g, Y) : RowXT<u128>(g, Y);
}

// Largest value <= v of parity par; false when there is none.
bool AlignDown(u64 v, u64 par, u64* out) {
  if (v < par) return false;
  *out = ((v & 1) == par) ? v : v - 1;
  return true;
}

// Normalises the box; false when it is empty. `shortcuts` false keeps the
// general arithmetic for circles too (for comparing the two). Once per
// figure, so it is not worth inlining.
[[gnu::noinline]] bool MakeGeom(int l0, int t0, int r0, int b0, Geom* g, bool shortcuts = true) {
  i64 l = std::min<i64>(l0, r0), r = std::max<i64>(l0, r0);
  i64 t = std::min<i64>(t0, b0), b = std::max<i64>(t0, b0);
  if (l == r || t == b) return false;
  g->circle = false;
  g->yEnd = 0;
  g->colFirstY = g->colLastY = g->rowFirstX = g->rowLastX = 0;
  g->cx2 = l + r - 1;
  g->cy2 = t + b - 1;
  g->A = static_cast<u64>(r - l - 1);
  g->B = static_cast<u64>(b - t - 1);
  g->px = g->A & 1;
  g->py = g->B & 1;
  g->small = g->A < 65535 && g->B < 65535;
  if (g->A == 0 && g->B == 0) {  // a single pixel
    g->hasCols = true;
    g->xEnd = 0;
    g->hasRows = false;
    return true;
  }
  // The 45-degree point: X^2 (A^2 + B^2) = A^4, Y^2 (A^2 + B^2) = B^4.
  g->circle = shortcuts && g->A == g->B;
  u64 xb, yb;
  if (g->circle) {
    // A^4 / (2 A^2) = A^2 / 2
    xb = yb = ISqrt(static_cast<u64>((static_cast<u128>(g->A) * g->A) >> 1));
  } else if (g->small) {
    u64 a2 = g->A * g->A, b2 = g->B * g->B, s = a2 + b2;
    xb = ISqrt(a2 * a2 / s);
    yb = ISqrt(b2 * b2 / s);
  } else {
    u128 a2 = static_cast<u128>(g->A) * g->A;
    u128 b2 = static_cast<u128>(g->B) * g->B;
    u128 s = a2 + b2;
    xb = ISqrt(static_cast<u64>(a2 * a2 / s));
    yb = ISqrt(static_cast<u64>(b2 * b2 / s));
  }
  g->hasCols = AlignDown(xb, g->px, &g->xEnd);
  g->hasRows = AlignDown(yb, g->py, &g->yEnd);
  // Make the two parts meet: rows run up to just below the last column's
  // pixel and columns up to just inside the last row's pixel. (Thin boxes
  // have no column of the flat part at all: then the rows run to the top.)
  u64 xb0 = g->xEnd, yb0 = g->yEnd;
  bool cols0 = g->hasCols, rows0 = g->hasRows;
  u64 rowsTo = cols0 ? ColY(*g, xb0) : g->B + 2;
  // (A circle is symmetric about its diagonals: the row part mirrors the
  // column part.)
  u64 colsTo = g->circle ? rowsTo : rows0 ? RowX(*g, yb0) : g->A + 2;
  if (rowsTo >= g->py + 2) {
    u64 want = std::min(rowsTo - 2, g->B);
    if (!g->hasRows || want > g->yEnd) {
      g->yEnd = want;
      g->hasRows = true;
    }
  }
  if (colsTo >= g->px + 2) {
    u64 want = std::min(colsTo - 2, g->A);
    if (!g->hasCols || want > g->xEnd) {
      g->xEnd = want;
      g->hasCols = true;
    }
  }
  if (g->hasCols) {
    g->colFirstY = g->px == 0 ? g->B : ColY(*g, g->px);
    g->colLastY = (cols0 && g->xEnd == xb0) ? rowsTo : ColY(*g, g->xEnd);
  }
  if (g->circle) {
    g->rowFirstX = g->colFirstY;
    g->rowLastX = g->colLastY;
  } else if (g->hasRows) {
    g->rowFirstX = g->py == 0 ? g->A : RowX(*g, g->py);
    g->rowLastX = (rows0 && g->yEnd == yb0) ? colsTo : RowX(*g, g->yEnd);
  }
  return true;
}

// One eighth of the outline: the column part or the row part of one
// quadrant. The running variable v (X for columns, Y for rows) goes from the
// axis outwards in steps of 2; the direction of its pixels turns
// monotonically through at most a quarter turn.
struct Piece {
  bool cols;
  int sx;
  int sy;
};

struct Pixel2 {
  i64 X;  // doubled offsets from the centre, y down
  i64 Y;
};

Pixel2 PieceAt(const Geom& g, const Piece& p, u64 v) {
  if (p.cols) return {p.sx * static_cast<i64>(v), p.sy * static_cast<i64>(ColY(g, v))};
  return {p.sx * static_cast<i64>(RowX(g, v)), p.sy * static_cast<i64>(v)};
}

// The range [lo, hi] of v (parity par) whose pixels' running coordinate
// (column for column pieces, row for row pieces) lies on the canvas.
bool PieceVisible(const Geom& g, const Piece& p, const Canvas& c, u64 vEnd,
                  u64* lo, u64* hi) {
  u64 par = p.cols ? g.px : g.py;
  i64 c2 = p.cols ? g.cx2 : g.cy2;
  i64 n = p.cols ? c.width : c.height;
  int s = p.cols ? p.sx : p.sy;
  // coordinate = (s * v + c2) / 2 in [0, n - 1]
  i64 vmin, vmax;
  if (s > 0) {
    vmin = -c2;
    vmax = 2 * (n - 1) - c2;
  } else {
    vmin = c2 - 2 * (n - 1);
    vmax = c2;
  }
  i64 a = std::max<i64>(vmin, static_cast<i64>(par));
  i64 b = std::min<i64>(vmax, static_cast<i64>(vEnd));
  if (a > b) return false;
  if ((static_cast<u64>(a) & 1) != par) ++a;
  if ((static_cast<u64>(b) & 1) != par) --b;
  if (a > b) return false;
  *lo = static_cast<u64>(a);
  *hi = static_cast<u64>(b);
  return true;
}

[[gnu::always_inline]] inline void PlotPixel2(const Canvas& c, const Geom& g, Pixel2 q, std::uint32_t pixel) {
  Plot(c, (q.X + g.cx2) / 2, (q.Y + g.cy2) / 2, pixel);
}

// PlotPixel2 for a loop: the canvas and the centre held in locals (a store
// through the tile map's bytes may alias anything, so fields read through a
// reference would be read again after every pixel).
class Plotter2 {
 public:
  Plotter2(const Canvas& c, const Geom& g)
      : pixels_(c.pixels), stride_(static_cast<std::size_t>(c.stride)),
        width_(static_cast<u64>(c.width)), height_(static_cast<u64>(c.height)),
        dirty_(c.dirty), dirtyStride_(static_cast<std::size_t>(c.dirtyStride)),
        cx2_(g.cx2), cy2_(g.cy2) {}
  // An outline pixel's doubled offset has the parity of the doubled centre
  // (X of A's, and l + r - 1 = A + 2 l), so the sums are even and halve
  // exactly by a shift.
  void operator()(Pixel2 q, std::uint32_t pixel) const {
    const i64 x = (q.X + cx2_) >> 1, y = (q.Y + cy2_) >> 1;
    if (static_cast<u64>(x) >= width_ || static_cast<u64>(y) >= height_) return;
    *PixelAt(pixels_, stride_, x, y) = pixel;
    if (dirty_ != nullptr) MarkTile(dirty_, dirtyStride_, x, y);
  }

 private:
  std::uint32_t* pixels_;
  std::size_t stride_;
  u64 width_, height_;
  std::uint8_t* dirty_;
  std::size_t dirtyStride_;
  i64 cx2_, cy2_;
};

// Plots the piece's pixels for v = lo, lo + 2, ..., hi. The same values as
// PieceAt, found incrementally: along a piece the radicand only shrinks, so
// the floor of the root is carried from one pixel to the next and corrected
// with multiplications alone.
// `keep` picks the pixels to plot (all of them by default).
struct Everything {
  bool operator()(const Pixel2&) const { return true; }
};

template <typename W, bool kCircle, typename Keep = Everything>
void DrawPieceRangeT(const Canvas& c, const Geom& g, const Piece& p, u64 lo, u64 hi,
                     std::uint32_t pixel, Keep keep = Keep{}) {
  if ((p.cols && g.A == 0) || (!p.cols && g.B == 0)) {
    for (u64 v = lo; v <= hi; v += 2) PlotPixel2(c, g, PieceAt(g, p, v), pixel);
    return;
  }
  W a2 = static_cast<W>(g.A) * g.A;
  W b2 = static_cast<W>(g.B) * g.B;
  W d = kCircle ? W{1} : p.cols ? a2 : b2;  // divisor
  W m = kCircle ? W{1} : p.cols ? b2 : a2;  // multiplier of (e^2 - v^2)
  W e2 = p.cols ? a2 : b2;   // the running axis' extent squared
  u64 par = p.cols ? g.py : g.px;
  W n = m * (e2 - static_cast<W>(lo) * lo);
  u64 k = ISqrt(static_cast<u64>(n / d));
  const Plotter2 plot(c, g);
  for (u64 v = lo;; v += 2) {
    W kk = static_cast<W>(k);
    while (kk * kk * d > n) kk = static_cast<W>(--k);
    u64 r;
    if ((k & 1) != par) {
      r = k + 1;
    } else {
      W k1 = kk + 1;
      r = (n >= k1 * k1 * d) ? k + 2 : k;
    }
    Pixel2 q = p.cols ? Pixel2{p.sx * static_cast<i64>(v), p.sy * static_cast<i64>(r)}
                      : Pixel2{p.sx * static_cast<i64>(r), p.sy * static_cast<i64>(v)};
    if (keep(q)) plot(q, pixel);
    if (v + 2 > hi) break;
    W vv = static_cast<W>(v + 2);
    n = m * (e2 - vv * vv);
  }
}

void DrawPieceRange(const Canvas& c, const Geom& g, const Piece& p, u64 lo, u64 hi,
                           std::uint32_t pixel) {
  if (lo > hi) return;
  if (g.small)
    g.circle ? DrawPieceRangeT<u64, true>(c, g, p, lo, hi, pixel)
             : DrawPieceRangeT<u64, false>(c, g, p, lo, hi, pixel);
  else
    g.circle ? DrawPieceRangeT<u128, true>(c, g, p, lo, hi, pixel)
             : DrawPieceRangeT<u128, false>(c, g, p, lo, hi, pixel);
}

constexpr Piece kPieces[8] = {
    {true, 1, 1},  {true, -1, 1},  {true, 1, -1},  {true, -1, -1},
    {false, 1, 1}, {false, -1, 1}, {false, 1, -1}, {false, -1, -1},
};

bool PieceExists(const Geom& g, const Piece& p, u64* vEnd) {
  if (p.cols) {
    *vEnd = g.xEnd;
    return g.hasCols;
  }
  *vEnd = g.yEnd;
  return g.hasRows;
}

}  // namespace

}  // namespace kelvane::gdi::raster
