// Arcs: the part of an ellipse's outline inside a sweep.
#include <algorithm>

#include "platform/gdi/raster.h"
#include "platform/gdi/raster/ellipse_geometry.h"

namespace kelvane::gdi::raster {

namespace {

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

void Arc(const Canvas& c, int l, int t, int r, int b, int xs, int ys, int xe, int ye,
         std::uint32_t pen) {
  ArcWith(c, l, t, r, b, xs, ys, xe, ye, pen, true);
}

void ArcGeneral(const Canvas& c, int l, int t, int r, int b, int xs, int ys, int xe,
                int ye, std::uint32_t pen) {
  ArcWith(c, l, t, r, b, xs, ys, xe, ye, pen, false);
}

}  // namespace kelvane::gdi::raster
