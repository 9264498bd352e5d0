// Lines: the Bresenham walk, with its clipping to the canvas.
#include <algorithm>

#include "platform/gdi/raster.h"

namespace kelvane::gdi::raster {

namespace {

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
  std::uint32_t* p = PixelAt(c, x, y);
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
  // At least one end lies off the canvas.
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
  // Kept out of line: inlined, it costs more instructions than the call.
  auto walk = [&](i64 x, i64 y, i64 count, i64 rem) __attribute__((noinline)) {
    if (c.dirty != nullptr)
      Walk<true>(c, x, y, count, rem, xMajor, sMaj, sMin, twoN, twoM, pixel);
    else
      Walk<false>(c, x, y, count, rem, xMajor, sMaj, sMin, twoN, twoM, pixel);
  };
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

}  // namespace kelvane::gdi::raster
