#include "platform/gdi/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace kelvane::gdi::raster {

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using i128 = __int128;
using u128 = unsigned __int128;

bool Usable(const Canvas& c) {
  return c.pixels != nullptr && c.width > 0 && c.height > 0 &&
         c.stride >= c.width;
}

std::uint32_t* At(const Canvas& c, i64 x, i64 y) {
  return c.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.stride) +
         static_cast<std::size_t>(x);
}

void Mark(const Canvas& c, i64 x, i64 y) {
  c.dirty[static_cast<std::size_t>(y >> kTileShift) * static_cast<std::size_t>(c.dirtyStride) +
          static_cast<std::size_t>(x >> kTileShift)] = 1;
}

// The tile map held in locals: its byte stores may alias anything, so
// reading the map through the Canvas would reload its fields after every one.
struct Marker {
  explicit Marker(const Canvas& c)
      : dirty(c.dirty), stride(static_cast<std::size_t>(c.dirtyStride)) {}
  void operator()(i64 x, i64 y) const {
    dirty[static_cast<std::size_t>(y >> kTileShift) * stride +
          static_cast<std::size_t>(x >> kTileShift)] = 1;
  }
  std::uint8_t* dirty;
  std::size_t stride;
};

// Marks the tiles of a non-empty rectangle inside the canvas.
void MarkRect(const Canvas& c, const Rect& r) {
  if (c.dirty == nullptr || r.Empty()) return;
  const int tx0 = r.x0 >> kTileShift, tx1 = (r.x1 - 1) >> kTileShift;
  const int ty0 = r.y0 >> kTileShift, ty1 = (r.y1 - 1) >> kTileShift;
  for (int ty = ty0; ty <= ty1; ++ty)
    std::memset(c.dirty + static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.dirtyStride) +
                    static_cast<std::size_t>(tx0),
                1, static_cast<std::size_t>(tx1 - tx0 + 1));
}

[[gnu::always_inline]] inline void Plot(const Canvas& c, i64 x, i64 y, std::uint32_t pixel) {
  if (x >= 0 && y >= 0 && x < c.width && y < c.height) {
    *At(c, x, y) = pixel;
    if (c.dirty != nullptr) Mark(c, x, y);
  }
}

// Sets `count` pixels of a line from (x, y): one step along the major axis
// each, and one along the minor axis whenever the error term `rem` (in units
// of 1 / twoN) reaches twoN. With kMark the tiles are marked as it goes.
template <bool kMark>
void Walk(const Canvas& c, i64 x, i64 y, i64 count, i64 rem, bool xMajor, int sMaj,
          int sMin, i64 twoN, i64 twoM, std::uint32_t pixel) {
  const std::ptrdiff_t stepMaj = xMajor ? sMaj : sMaj * static_cast<std::ptrdiff_t>(c.stride);
  const std::ptrdiff_t stepMin = xMajor ? sMin * static_cast<std::ptrdiff_t>(c.stride) : sMin;
  const i64 majX = xMajor ? sMaj : 0, majY = xMajor ? 0 : sMaj;
  const i64 minX = xMajor ? 0 : sMin, minY = xMajor ? sMin : 0;
  std::uint32_t* p = At(c, x, y);
  const Marker mark(c);
  for (i64 i = 0;; ++i) {
    *p = pixel;
    if constexpr (kMark) mark(x, y);
    if (i + 1 == count) break;
    p += stepMaj;
    if constexpr (kMark) x += majX, y += majY;
    rem += twoM;
    if (rem >= twoN) {
      rem -= twoN;
      p += stepMin;
      if constexpr (kMark) x += minX, y += minY;
    }
  }
}

// floor(n / d) and ceil(n / d) for d > 0.
i128 FloorDiv(i128 n, i128 d) {
  i128 q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return q;
}
i128 CeilDiv(i128 n, i128 d) {
  i128 q = n / d;
  if ((n % d != 0) && (n > 0)) ++q;
  return q;
}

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

// ---------------------------------------------------------------------------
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
// general arithmetic for circles too (for comparing the two).
bool MakeGeom(int l0, int t0, int r0, int b0, Geom* g, bool shortcuts = true) {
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

// PieceAt, using the ends worked out in MakeGeom where it can.
Pixel2 PieceEnd(const Geom& g, const Piece& p, u64 v) {
  if (p.cols) {
    if (v == g.px) return {p.sx * static_cast<i64>(v), p.sy * static_cast<i64>(g.colFirstY)};
    if (v == g.xEnd) return {p.sx * static_cast<i64>(v), p.sy * static_cast<i64>(g.colLastY)};
  } else {
    if (v == g.py) return {p.sx * static_cast<i64>(g.rowFirstX), p.sy * static_cast<i64>(v)};
    if (v == g.yEnd) return {p.sx * static_cast<i64>(g.rowLastX), p.sy * static_cast<i64>(v)};
  }
  return PieceAt(g, p, v);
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
    pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)] = pixel;
    if (dirty_ != nullptr)
      dirty_[static_cast<std::size_t>(y >> kTileShift) * dirtyStride_ +
             static_cast<std::size_t>(x >> kTileShift)] = 1;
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

void DrawPieceRange(const Canvas& c, const Geom& g, const Piece& p, u64 lo,
                    u64 hi, std::uint32_t pixel) {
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

// --- arcs ------------------------------------------------------------------
// Directions are compared in a y-up frame, where counterclockwise on screen
// is the usual positive turn.
i128 Cross(i64 ax, i64 ay, i64 bx, i64 by) {
  // a x b with both y flipped: (ax)(-by) - (-ay)(bx)
  return static_cast<i128>(ay) * bx - static_cast<i128>(ax) * by;
}
int Sign(i128 v) { return (v > 0) - (v < 0); }
i128 Dot(i64 ax, i64 ay, i64 bx, i64 by) {
  return static_cast<i128>(ax) * bx + static_cast<i128>(ay) * by;
}

struct Sweep {
  i64 sx, sy, ex, ey;
  bool whole;
  bool narrow;  // e lies less than half a turn past s
};

[[gnu::always_inline]] inline bool InSweep(const Sweep& w, i64 x, i64 y) {
  if (w.whole) return true;
  if (w.narrow) return Cross(w.sx, w.sy, x, y) >= 0 && Cross(x, y, w.ex, w.ey) >= 0;
  // Half a turn or more: inside unless strictly inside the sweep e -> s.
  return !(Cross(w.ex, w.ey, x, y) > 0 && Cross(x, y, w.sx, w.sy) > 0);
}

// InSweep for a direction with coordinates in [-1, 1] (an axis): the ray
// coordinates are below 2^34, so 64 bits hold every product.
[[gnu::always_inline]] inline bool InSweepAxis(const Sweep& w, i64 x, i64 y) {
  if (w.whole) return true;
  auto cross = [](i64 ax, i64 ay, i64 bx, i64 by) { return ay * bx - ax * by; };
  if (w.narrow) return cross(w.sx, w.sy, x, y) >= 0 && cross(x, y, w.ex, w.ey) >= 0;
  return !(cross(w.ex, w.ey, x, y) > 0 && cross(x, y, w.sx, w.sy) > 0);
}

// First index k in (k0, k1] where sgn(k) != s0 = sgn(k0), or k1 + 1; s1 is
// sgn(k1). Valid because along a piece each sign below changes at most once
// (through zero, so at most two steps). `guess` is where the change is
// expected: the search gallops out from it, then bisects.
template <typename F>
u64 FirstChange(u64 k0, u64 k1, int s0, int s1, u64 guess, F sgn) {
  if (s1 == s0) return k1 + 1;
  u64 a = k0, b = k1;  // sgn(a) == s0, sgn(b) != s0
  if (guess > a && guess < b) {
    if (sgn(guess) == s0) {
      a = guess;
      for (u64 step = 1; a + step < b; step *= 2) {
        if (sgn(a + step) != s0) {
          b = a + step;
          break;
        }
        a += step;
      }
    } else {
      b = guess;
      for (u64 step = 1; b - step > a; step *= 2) {
        if (sgn(b - step) == s0) {
          a = b - step;
          break;
        }
        b -= step;
      }
    }
  }
  while (b - a > 1) {
    u64 m = a + (b - a) / 2;
    if (sgn(m) == s0)
      a = m;
    else
      b = m;
  }
  return b;
}

// Where along the piece the ray (rx, ry) meets the true ellipse, as an index
// from lo (a guess for the searches; any value is safe).
u64 GuessIndex(const Geom& g, const Piece& p, i64 rx, i64 ry, u64 lo) {
  double a = static_cast<double>(g.A), b = static_cast<double>(g.B);
  double x = static_cast<double>(rx), y = static_cast<double>(ry);
  double den = std::sqrt(x * x * b * b + y * y * a * a);
  if (!(den > 0)) return 0;
  double v = std::fabs(p.cols ? x : y) * a * b / den;
  double k = (v - static_cast<double>(lo)) / 2.0;
  if (!(k > 0)) return 0;
  if (k > 9.0e18) return ~u64{0} / 2;
  return static_cast<u64>(k + 0.5);
}

// ArcPiece for a circle with a sweep of less than half a turn: walks only
// the part of the piece near the sweep and tests each pixel. The pixels in
// the sweep have directions between the ends of the sweep's part of the
// quadrant, and each lies within one doubled unit of the circle, so its v is
// within 1 of the circle's v at its direction, which lies between the
// circle's v at those ends: a few units of margin cover it and the rounding.
// Ray coordinates are below 2^34 and a small circle's below 2^17, so these
// cross products fit 64 bits.
bool InSweepNarrowSmall(const Sweep& w, i64 x, i64 y) {
  // Cross(s, q) >= 0 && Cross(q, e) >= 0
  return w.sy * x - w.sx * y >= 0 && y * w.ex - x * w.ey >= 0;
}

// aOverS, aOverE: A over the lengths of the two rays. False when the part to
// walk is long (a long arc: the general search is cheaper then), drawing
// nothing.
bool ArcPieceNear(const Canvas& c, const Geom& g, const Piece& p, const Sweep& w, u64 lo,
                  u64 hi, std::uint32_t pixel, double aOverS, double aOverE) {
  const double a = static_cast<double>(g.A);
  double vMin = a, vMax = 0;
  auto take = [&](double v) {
    vMin = std::min(vMin, v);
    vMax = std::max(vMax, v);
  };
  auto inQuadrant = [&](i64 x, i64 y) { return p.sx * x >= 0 && p.sy * y >= 0; };
  auto along = [&](i64 x, i64 y, double aOverLength) {
    return std::fabs(static_cast<double>(p.cols ? x : y)) * aOverLength;
  };
  if (inQuadrant(w.sx, w.sy)) take(along(w.sx, w.sy, aOverS));
  if (inQuadrant(w.ex, w.ey)) take(along(w.ex, w.ey, aOverE));
  if (InSweepNarrowSmall(w, p.sx, 0)) take(p.cols ? a : 0);  // the horizontal edge
  if (InSweepNarrowSmall(w, 0, p.sy)) take(p.cols ? 0 : a);  // the vertical one
  if (vMin > vMax) return true;
  constexpr double kMargin = 2;  // 1, and more than the rounding
  const double from = std::floor(vMin - kMargin), to = std::ceil(vMax + kMargin);
  if (to < static_cast<double>(lo) || from > static_cast<double>(hi)) return true;
  u64 first = from <= static_cast<double>(lo) ? lo : static_cast<u64>(from);
  u64 last = to >= static_cast<double>(hi) ? hi : static_cast<u64>(to);
  const u64 par = p.cols ? g.px : g.py;
  if ((first & 1) != par) ++first;
  if ((last & 1) != par) --last;
  if (first > last || last > hi) return true;
  if (last - first > 64) return false;
  DrawPieceRangeT<u64, true>(c, g, p, first, last, pixel,
                             [&](const Pixel2& q) { return InSweepNarrowSmall(w, q.X, q.Y); });
  return true;
}

// The part of one piece's visible range [lo, hi] that lies in the sweep.
// Membership changes only where the pixel's direction crosses the start or
// the end ray (or their opposites), so the piece splits into at most five
// runs of constant membership, found by bisection; a piece that no ray
// crosses costs nothing beyond its two ends.
void ArcPiece(const Canvas& c, const Geom& g, const Piece& p, const Sweep& w,
              u64 lo, u64 hi, std::uint32_t pixel) {
  Pixel2 first = PieceEnd(g, p, lo);
  if (first.X == 0 && first.Y == 0) {
    // The centre itself (a box one pixel wide or high): no direction, and
    // every sweep includes it.
    PlotPixel2(c, g, first, pixel);
    if (lo == hi) return;
    lo += 2;
    first = PieceEnd(g, p, lo);
  }
  u64 n = (hi - lo) / 2;  // indices 0..n
  Pixel2 last = PieceEnd(g, p, hi);
  auto signS = [&](const Pixel2& q) { return Sign(Cross(w.sx, w.sy, q.X, q.Y)); };
  auto signE = [&](const Pixel2& q) { return Sign(Cross(w.ex, w.ey, q.X, q.Y)); };
  int s0 = signS(first), s1 = signS(last), e0 = signE(first), e1 = signE(last);
  // A sign that changes where the piece crosses a ray's opposite (the ends
  // then point away from the ray) changes no membership: ignore it.
  auto away = [&](i64 rx, i64 ry) {
    return Dot(rx, ry, first.X, first.Y) <= 0 && Dot(rx, ry, last.X, last.Y) <= 0;
  };
  if (s0 != s1 && away(w.sx, w.sy)) s1 = s0;
  if (e0 != e1 && away(w.ex, w.ey)) e1 = e0;
  if (s0 == s1 && e0 == e1) {
    if (InSweep(w, first.X, first.Y)) DrawPieceRange(c, g, p, lo, hi, pixel);
    return;
  }
  auto sgnS = [&](u64 k) { return signS(PieceAt(g, p, lo + 2 * k)); };
  auto sgnE = [&](u64 k) { return signE(PieceAt(g, p, lo + 2 * k)); };
  u64 cuts[6];
  int nc = 0;
  cuts[nc++] = 0;
  // After a change the sign is either final or zero for a pixel or so.
  u64 k = FirstChange(0, n, s0, s1, GuessIndex(g, p, w.sx, w.sy, lo), sgnS);
  if (k <= n) {
    cuts[nc++] = k;
    int sk = sgnS(k);
    if (sk != s1) {
      k = FirstChange(k, n, sk, s1, k + 1, sgnS);
      if (k <= n) cuts[nc++] = k;
    }
  }
  k = FirstChange(0, n, e0, e1, GuessIndex(g, p, w.ex, w.ey, lo), sgnE);
  if (k <= n) {
    cuts[nc++] = k;
    int ek = sgnE(k);
    if (ek != e1) {
      k = FirstChange(k, n, ek, e1, k + 1, sgnE);
      if (k <= n) cuts[nc++] = k;
    }
  }
  for (int i = 1; i < nc; ++i)  // at most five: insertion sort
    for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);
  for (int i = 0; i < nc; ++i) {
    u64 a = cuts[i];
    u64 b = (i + 1 < nc) ? cuts[i + 1] : n + 1;
    if (a >= b) continue;
    Pixel2 q = a == 0 ? first : PieceAt(g, p, lo + 2 * a);
    if (!InSweep(w, q.X, q.Y)) continue;
    DrawPieceRange(c, g, p, lo + 2 * a, lo + 2 * (b - 1), pixel);
  }
}

}  // namespace

Rect ClipRect(const Canvas& c, i64 x0, i64 y0, i64 x1, i64 y1) {
  Rect r;
  r.x0 = static_cast<int>(std::clamp<i64>(x0, 0, c.width));
  r.y0 = static_cast<int>(std::clamp<i64>(y0, 0, c.height));
  r.x1 = static_cast<int>(std::clamp<i64>(x1, 0, c.width));
  r.y1 = static_cast<int>(std::clamp<i64>(y1, 0, c.height));
  if (r.Empty()) r = Rect{};
  return r;
}

void FillRect(const Canvas& c, i64 x0, i64 y0, i64 x1, i64 y1,
              std::uint32_t pixel) {
  if (!Usable(c)) return;
  Rect r = ClipRect(c, x0, y0, x1, y1);
  if (r.Empty()) return;
  std::size_t w = static_cast<std::size_t>(r.x1 - r.x0);
  for (int y = r.y0; y < r.y1; ++y) std::fill_n(At(c, r.x0, y), w, pixel);
  MarkRect(c, r);
}

namespace {
// Sets w pixels from p, four at a time.
void FillRow(std::uint32_t* p, std::size_t w, std::uint32_t pixel) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  std::size_t i = 0;
  for (; i + 4 <= w; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
  for (; i < w; ++i) p[i] = pixel;
}
}  // namespace

void FillAll(const Canvas& c, std::uint32_t pixel) {
  if (!Usable(c)) return;
  const std::size_t w = static_cast<std::size_t>(c.width);
  // Below a few megabytes the buffer stays in the cache and plain stores win.
  const bool stream = w * static_cast<std::size_t>(c.height) * 4 >= (std::size_t{4} << 20);
  for (int y = 0; y < c.height; ++y) {
    std::uint32_t* row = At(c, 0, y);
    if (!stream) {
      std::fill_n(row, w, pixel);
      continue;
    }
    std::size_t i = 0;
    for (; i < w && (reinterpret_cast<std::uintptr_t>(row + i) & 15) != 0; ++i) row[i] = pixel;
    const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
    for (; i + 4 <= w; i += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(row + i), v);
    for (; i < w; ++i) row[i] = pixel;
  }
  if (stream) _mm_sfence();
}

void FillMarked(const Canvas& c, std::uint32_t pixel) {
  if (!Usable(c)) return;
  if (c.dirty == nullptr) {
    FillAll(c, pixel);
    return;
  }
  const int tilesX = (c.width + kTileSize - 1) >> kTileShift;
  const int tilesY = (c.height + kTileSize - 1) >> kTileShift;
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  const std::ptrdiff_t stride = c.stride;
  for (int ty = 0; ty < tilesY; ++ty) {
    std::uint8_t* marks = c.dirty + static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.dirtyStride);
    const int y0 = ty << kTileShift;
    const int rows = std::min(kTileSize, c.height - y0);
    int tx = 0;
    while (tx < tilesX) {
      // Unmarked tiles are skipped eight at a time.
      if (tx + 8 <= tilesX) {
        std::uint64_t word;
        std::memcpy(&word, marks + tx, sizeof word);
        if (word == 0) {
          tx += 8;
          continue;
        }
        tx += __builtin_ctzll(word) >> 3;  // little-endian: the first marked byte
      } else if (marks[tx] == 0) {
        ++tx;
        continue;
      }
      int run1 = tx + 1;
      while (run1 < tilesX && marks[run1] != 0) ++run1;
      const int x0 = tx << kTileShift;
      const std::size_t w = static_cast<std::size_t>(std::min(run1 << kTileShift, c.width) - x0);
      std::uint32_t* p = At(c, x0, y0);
      static_assert(kTileSize == 8, "two 4-pixel stores per tile row");
      if (w == kTileSize && rows == kTileSize) {
        // A lone whole tile, the usual case: eight rows of two stores.
        for (int y = 0; y < kTileSize; ++y, p += stride) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v);
        }
      } else {
        for (int y = 0; y < rows; ++y, p += stride) FillRow(p, w, pixel);
      }
      std::memset(marks + tx, 0, static_cast<std::size_t>(run1 - tx));
      tx = run1;
    }
  }
}

void SetPixel(const Canvas& c, int x, int y, std::uint32_t pixel) {
  if (Usable(c)) Plot(c, x, y, pixel);
}

namespace {

// A line whose two ends lie on the canvas: so does every pixel between. The
// same walk as the general case, in int.
template <bool kMark>
void LineInside(const Canvas& c, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
  const int dx = x1 - x0, dy = y1 - y0;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int adx = dx * sx, ady = dy * sy;
  const std::ptrdiff_t stride = c.stride;
  std::uint32_t* p = c.pixels + static_cast<std::ptrdiff_t>(y0) * stride + x0;
  const Marker mark(c);
  int x = x0, y = y0;
  if (adx >= ady) {
    const int twoN = 2 * adx, twoM = 2 * ady;
    int rem = adx;
    const std::ptrdiff_t stepMin = sy * stride;
    for (int i = 0; i < adx; ++i) {
      *p = pixel;
      if constexpr (kMark) mark(x, y);
      p += sx;
      x += sx;
      rem += twoM;
      if (rem >= twoN) {
        rem -= twoN;
        p += stepMin;
        y += sy;
      }
    }
  } else {
    const int twoN = 2 * ady, twoM = 2 * adx;
    int rem = ady;
    const std::ptrdiff_t stepMaj = sy * stride;
    for (int i = 0; i < ady; ++i) {
      *p = pixel;
      if constexpr (kMark) mark(x, y);
      p += stepMaj;
      y += sy;
      rem += twoM;
      if (rem >= twoN) {
        rem -= twoN;
        p += sx;
        x += sx;
      }
    }
  }
}

}  // namespace

void LineSteps(const Canvas& c, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
  if (!Usable(c)) return;
  const auto w = static_cast<unsigned>(c.width), h = static_cast<unsigned>(c.height);
  if (static_cast<unsigned>(x0) < w && static_cast<unsigned>(x1) < w &&
      static_cast<unsigned>(y0) < h && static_cast<unsigned>(y1) < h) {
    if (c.dirty != nullptr)
      LineInside<true>(c, x0, y0, x1, y1, pixel);
    else
      LineInside<false>(c, x0, y0, x1, y1, pixel);
    return;
  }
  i64 dx = static_cast<i64>(x1) - x0;
  i64 dy = static_cast<i64>(y1) - y0;
  i64 adx = dx < 0 ? -dx : dx;
  i64 ady = dy < 0 ? -dy : dy;
  if (adx == 0 && ady == 0) return;
  bool xMajor = adx >= ady;
  i64 n = xMajor ? adx : ady;  // steps; the end pixel (step n) is not set
  i64 m = xMajor ? ady : adx;
  i64 maj0 = xMajor ? x0 : y0;
  i64 min0 = xMajor ? y0 : x0;
  int sMaj = ((xMajor ? dx : dy) < 0) ? -1 : 1;
  int sMin = ((xMajor ? dy : dx) < 0) ? -1 : 1;
  i64 majN = xMajor ? c.width : c.height;
  i64 minN = xMajor ? c.height : c.width;

  i64 twoN = 2 * n, twoM = 2 * m;
  auto walk = [&](i64 x, i64 y, i64 count, i64 rem) {
    if (c.dirty != nullptr)
      Walk<true>(c, x, y, count, rem, xMajor, sMaj, sMin, twoN, twoM, pixel);
    else
      Walk<false>(c, x, y, count, rem, xMajor, sMaj, sMin, twoN, twoM, pixel);
  };
  // Both ends on the canvas: so is every pixel between.
  if (x0 >= 0 && y0 >= 0 && x0 < c.width && y0 < c.height && x1 >= 0 && y1 >= 0 &&
      x1 < c.width && y1 < c.height) {
    walk(x0, y0, n, n);
    return;
  }
  // Steps whose major coordinate maj0 + sMaj * i is on the canvas.
  i64 lo = 0, hi = n - 1;
  if (sMaj > 0) {
    lo = std::max(lo, -maj0);
    hi = std::min(hi, majN - 1 - maj0);
  } else {
    lo = std::max(lo, maj0 - (majN - 1));
    hi = std::min(hi, maj0);
  }
  if (lo > hi) return;
  // Minor offset q(i) = floor((2 i m + n) / (2 n)); min0 + sMin * q on canvas.
  i64 qlo = sMin > 0 ? -min0 : min0 - (minN - 1);
  i64 qhi = sMin > 0 ? minN - 1 - min0 : min0;
  qlo = std::max<i64>(qlo, 0);
  qhi = std::min<i64>(qhi, m);
  if (qlo > qhi) return;
  if (m > 0) {
    // q(i) >= k  <=>  i >= ceil((2 n k - n) / (2 m))
    // q(i) <= k  <=>  i <= floor((2 n k + n - 1) / (2 m))
    i128 ilo = CeilDiv(static_cast<i128>(2) * n * qlo - n, static_cast<i128>(2) * m);
    i128 ihi = FloorDiv(static_cast<i128>(2) * n * qhi + n - 1, static_cast<i128>(2) * m);
    if (ilo > lo) lo = static_cast<i64>(std::min<i128>(ilo, hi + 1));
    if (ihi < hi) hi = static_cast<i64>(std::max<i128>(ihi, lo - 1));
    if (lo > hi) return;
  }
  i128 num = static_cast<i128>(2) * lo * m + n;
  i64 q = static_cast<i64>(num / (2 * static_cast<i128>(n)));
  i64 rem = static_cast<i64>(num - static_cast<i128>(q) * 2 * n);
  i64 x = xMajor ? maj0 + sMaj * lo : min0 + sMin * q;
  i64 y = xMajor ? min0 + sMin * q : maj0 + sMaj * lo;
  walk(x, y, hi - lo + 1, rem);
}

Rect EllipseBounds(const Canvas& c, int l, int t, int r, int b) {
  return ClipRect(c, std::min(l, r), std::min(t, b), std::max(l, r),
                  std::max(t, b));
}

namespace {

void EllipseWith(const Canvas& c, int l, int t, int r, int b, const std::uint32_t* pen,
                 const std::uint32_t* fill, bool shortcuts) {
  if (!Usable(c)) return;
  Geom g;
  if (!MakeGeom(l, t, r, b, &g, shortcuts)) return;
  if (fill != nullptr && g.A > 0 && g.B > 0) {
    Rect box = EllipseBounds(c, l, t, r, b);
    for (int y = box.y0; y < box.y1; ++y) {
      i64 Y = 2 * static_cast<i64>(y) - g.cy2;
      u64 ay = static_cast<u64>(Y < 0 ? -Y : Y);
      u128 a2 = static_cast<u128>(g.A) * g.A;
      u128 b2 = static_cast<u128>(g.B) * g.B;
      u128 rr = a2 * (b2 - static_cast<u128>(ay) * ay);
      if (rr == 0) continue;
      // Largest X with X^2 B^2 < A^2 (B^2 - Y^2).
      u64 xm;
      if (!AlignDown(ISqrt(static_cast<u64>((rr - 1) / b2)), g.px, &xm)) continue;
      i64 xa = (-static_cast<i64>(xm) + g.cx2) / 2;
      i64 xb = (static_cast<i64>(xm) + g.cx2) / 2;
      FillRect(c, xa, y, xb + 1, static_cast<i64>(y) + 1, *fill);
    }
  }
  if (pen == nullptr) return;
  for (const Piece& p : kPieces) {
    u64 vEnd, lo, hi;
    if (!PieceExists(g, p, &vEnd)) continue;
    if (!PieceVisible(g, p, c, vEnd, &lo, &hi)) continue;
    DrawPieceRange(c, g, p, lo, hi, *pen);
  }
}

void ArcWith(const Canvas& c, int l, int t, int r, int b, int xs, int ys, int xe, int ye,
             std::uint32_t pen, bool shortcuts) {
  if (!Usable(c)) return;
  Geom g;
  if (!MakeGeom(l, t, r, b, &g, shortcuts)) return;
  // The rays start at the centre of the outline's extreme pixels, in the same
  // doubled frame as the pixels: a point on a pixel picks that pixel.
  Sweep w;
  w.sx = 2 * static_cast<i64>(xs) - g.cx2;
  w.sy = 2 * static_cast<i64>(ys) - g.cy2;
  w.ex = 2 * static_cast<i64>(xe) - g.cx2;
  w.ey = 2 * static_cast<i64>(ye) - g.cy2;
  if (w.sx == 0 && w.sy == 0) w.sx = 1;
  if (w.ex == 0 && w.ey == 0) w.ex = 1;
  i128 se = Cross(w.sx, w.sy, w.ex, w.ey);
  i128 dot = static_cast<i128>(w.sx) * w.ex + static_cast<i128>(w.sy) * w.ey;
  w.whole = (se == 0 && dot > 0);
  w.narrow = se > 0;
  // Every pixel of a piece lies in its closed quadrant (none at the centre
  // when both axes are non-zero), and a sweep that meets the quadrant at all
  // contains one of its two edges or has a ray inside it: the pieces of the
  // other quadrants are passed over unseen.
  const bool skipQuadrants = shortcuts && !w.whole && g.A > 0 && g.B > 0;
  auto inQuadrant = [](const Piece& p, i64 x, i64 y) {
    return p.sx * x >= 0 && p.sy * y >= 0;
  };
  // Small circles and sweeps of less than half a turn (all of a gear's arcs)
  // go straight to the pixels near the sweep.
  const bool near = skipQuadrants && g.circle && g.small && w.narrow;
  double aOverS = 0, aOverE = 0;
  if (near) {
    auto length = [](i64 x, i64 y) {
      const double fx = static_cast<double>(x), fy = static_cast<double>(y);
      return std::sqrt(fx * fx + fy * fy);
    };
    aOverS = static_cast<double>(g.A) / length(w.sx, w.sy);
    aOverE = static_cast<double>(g.A) / length(w.ex, w.ey);
  }
  // The two pieces of a quadrant are kPieces[q] and kPieces[q + 4].
  bool meets[4] = {true, true, true, true};
  if (skipQuadrants)
    for (int q = 0; q < 4; ++q) {
      const Piece& p = kPieces[q];
      meets[q] = inQuadrant(p, w.sx, w.sy) || inQuadrant(p, w.ex, w.ey) ||
                 InSweepAxis(w, p.sx, 0) || InSweepAxis(w, 0, p.sy);
    }
  // A box on the canvas has every piece on it too.
  const bool inside = shortcuts && std::min(l, r) >= 0 && std::min(t, b) >= 0 && std::max(l, r) <= c.width &&
                      std::max(t, b) <= c.height;
  for (int i = 0; i < 8; ++i) {
    const Piece& p = kPieces[i];
    if (!meets[i & 3]) continue;
    u64 vEnd, lo, hi;
    if (!PieceExists(g, p, &vEnd)) continue;
    if (inside) {
      lo = p.cols ? g.px : g.py;
      hi = vEnd;
      if (lo > hi) continue;
    } else if (!PieceVisible(g, p, c, vEnd, &lo, &hi)) {
      continue;
    }
    if (w.whole)
      DrawPieceRange(c, g, p, lo, hi, pen);
    else if (!near || !ArcPieceNear(c, g, p, w, lo, hi, pen, aOverS, aOverE))
      ArcPiece(c, g, p, w, lo, hi, pen);
  }
}

}  // namespace

void Ellipse(const Canvas& c, int l, int t, int r, int b, const std::uint32_t* pen,
             const std::uint32_t* fill) {
  EllipseWith(c, l, t, r, b, pen, fill, true);
}

void Arc(const Canvas& c, int l, int t, int r, int b, int xs, int ys, int xe, int ye,
         std::uint32_t pen) {
  ArcWith(c, l, t, r, b, xs, ys, xe, ye, pen, true);
}

void EllipseGeneral(const Canvas& c, int l, int t, int r, int b, const std::uint32_t* pen,
                    const std::uint32_t* fill) {
  EllipseWith(c, l, t, r, b, pen, fill, false);
}

void ArcGeneral(const Canvas& c, int l, int t, int r, int b, int xs, int ys, int xe,
                int ye, std::uint32_t pen) {
  ArcWith(c, l, t, r, b, xs, ys, xe, ye, pen, false);
}

void ClipCopy(int dstW, int dstH, int srcW, int srcH, int* dx, int* dy, int* sx,
              int* sy, int* w, int* h) {
  i64 x = *dx, y = *dy, u = *sx, v = *sy, cw = *w, ch = *h;
  if (cw <= 0 || ch <= 0) {
    *w = *h = 0;
    return;
  }
  // Trim the left/top edges, then the right/bottom ones, against both.
  i64 cut = std::max<i64>({0, -x, -u});
  x += cut, u += cut, cw -= cut;
  cut = std::max<i64>({0, -y, -v});
  y += cut, v += cut, ch -= cut;
  cw = std::min<i64>({cw, dstW - x, srcW - u});
  ch = std::min<i64>({ch, dstH - y, srcH - v});
  if (cw <= 0 || ch <= 0) {
    *w = *h = 0;
    return;
  }
  *dx = static_cast<int>(x);
  *dy = static_cast<int>(y);
  *sx = static_cast<int>(u);
  *sy = static_cast<int>(v);
  *w = static_cast<int>(cw);
  *h = static_cast<int>(ch);
}

void CopyRect(const Canvas& dst, int dx, int dy, int w, int h,
              const Canvas& src, int sx, int sy) {
  if (!Usable(dst) || !Usable(src)) return;
  ClipCopy(dst.width, dst.height, src.width, src.height, &dx, &dy, &sx, &sy, &w,
           &h);
  if (w <= 0 || h <= 0) return;
  MarkRect(dst, Rect{dx, dy, dx + w, dy + h});
  std::size_t bytes = static_cast<std::size_t>(w) * sizeof(std::uint32_t);
  bool sameMemory = dst.pixels == src.pixels;
  if (sameMemory && dy > sy) {
    for (int i = h - 1; i >= 0; --i)
      std::memmove(At(dst, dx, dy + i), At(src, sx, sy + i), bytes);
  } else {
    for (int i = 0; i < h; ++i)
      std::memmove(At(dst, dx, dy + i), At(src, sx, sy + i), bytes);
  }
}

void Mask1(const Canvas& c, i64 x, i64 y, const std::uint8_t* bits, int w,
           int h, int pitch, std::uint32_t pixel) {
  if (!Usable(c) || bits == nullptr || w <= 0 || h <= 0) return;
  Rect r = ClipRect(c, x, y, x + w, y + h);
  if (r.Empty()) return;
  MarkRect(c, r);
  for (int py = r.y0; py < r.y1; ++py) {
    const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(py - y) * pitch;
    std::uint32_t* out = At(c, 0, py);
    for (int px = r.x0; px < r.x1; ++px) {
      i64 bx = px - x;
      if (row[bx >> 3] & (0x80 >> (bx & 7))) out[px] = pixel;
    }
  }
}

}  // namespace kelvane::gdi::raster
