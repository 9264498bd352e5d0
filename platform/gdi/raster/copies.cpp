// Copies of rectangles between canvases, or within one.
#include <algorithm>
#include <cstring>

#include "platform/gdi/raster.h"

namespace kelvane::gdi::raster {

// Copies a pixel rectangle between canvases: CopyRect has ClipCopy trim the request in place
// against both, then marks the destination's tiles and moves the rows.
void ClipCopy(int dstW, int dstH, int srcW, int srcH, int* dx, int* dy, int* sx,
              int* sy, int* w, int* h) {
  // In 64 bits, negating INT_MIN or subtracting a negative offset cannot overflow.
  i64 x = *dx, y = *dy, u = *sx, v = *sy, cw = *w, ch = *h;
  if (cw <= 0 || ch <= 0) {
    *w = *h = 0;
    return;
  }
  // Trim the left/top edges, then the right/bottom ones, against both.
  i64 cut = std::max<i64>({0, -x, -u});
  // Both positions shift together, so pixels stay paired: x = -3, u = 2, cw = 10 become 0, 5 and
  // 7.
  x += cut, u += cut, cw -= cut;
  cut = std::max<i64>({0, -y, -v});
  y += cut, v += cut, ch -= cut;
  cw = std::min<i64>({cw, dstW - x, srcW - u});
  ch = std::min<i64>({ch, dstH - y, srcH - v});
  // Nothing overlaps: only the size is zeroed, the positions keep their old values.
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
  // Moving down within one buffer, top-down order would overwrite source rows not yet read;
  // memmove handles overlap inside a row.
  if (sameMemory && dy > sy) {
    for (int i = h - 1; i >= 0; --i)
      std::memmove(PixelAt(dst, dx, dy + i), PixelAt(src, sx, sy + i), bytes);
  } else {
    for (int i = 0; i < h; ++i)
      std::memmove(PixelAt(dst, dx, dy + i), PixelAt(src, sx, sy + i), bytes);
  }
}

}  // namespace kelvane::gdi::raster
