/*
 * Turns a DC's drawing calls into rasterizer calls, with pen and brush already resolved in Paint.
 * An operation fetches its canvas from Target() when it runs, draws, and only then calls Touched,
 * so the receiver sees pixels that have already changed. The reported rectangle can be larger than
 * what was really painted.
 */
#include "platform/gdi/surface.h"

#include <algorithm>

#include "platform/gdi/text.h"

namespace kelvane::gdi {

// The current position is only read here, through a const Paint; moving it to (x, y) is left to
// the caller.
void RasterSurface::LineTo(const Paint& paint, int x, int y) {
  if (!paint.hasPen) return;
  raster::Canvas c = Target();
  raster::Line(c, paint.posX, paint.posY, x, y, paint.pen);
  if (!reportTouched_) return;
  // Adding 1 turns the inclusive far end into an exclusive edge, in 64 bits so that INT_MAX does
  // not overflow. A line from x = 10 to x = 3 reports columns 3 up to, but not including, 11.
  Touched(raster::ClipRect(c, std::min(paint.posX, x), std::min(paint.posY, y),
                           static_cast<std::int64_t>(std::max(paint.posX, x)) + 1,
                           static_cast<std::int64_t>(std::max(paint.posY, y)) + 1));
}

void RasterSurface::Ellipse(const Paint& paint, int l, int t, int r, int b) {
  raster::Canvas c = Target();
  // A null pointer stands for a missing pen or brush and makes the rasterizer leave out that part.
  raster::Ellipse(c, l, t, r, b, paint.hasPen ? &paint.pen : nullptr,
                  paint.hasBrush ? &paint.brush : nullptr);
  if (reportTouched_) Touched(raster::EllipseBounds(c, l, t, r, b));
}

void RasterSurface::Arc(const Paint& paint, int l, int t, int r, int b, int xs,
                        int ys, int xe, int ye) {
  if (!paint.hasPen) return;
  raster::Canvas c = Target();
  raster::Arc(c, l, t, r, b, xs, ys, xe, ye, paint.pen);
  // This is the box of the whole ellipse, however short the arc.
  if (reportTouched_) Touched(raster::EllipseBounds(c, l, t, r, b));
}

bool RasterSurface::TextOut(int x, int y, const char* bytes, int length) {
  // Null bytes are accepted with length 0: the call succeeds and draws nothing.
  if (length < 0 || length > text::kMaxBytes || (bytes == nullptr && length > 0))
    return false;
  raster::Canvas c = Target();
  raster::Rect touched = text::Draw(c, x, y, bytes, length);
  if (reportTouched_) Touched(touched);
  return true;
}

bool RasterSurface::PatBlt(const Paint& paint, int x, int y, int w, int h,
                           DWORD rop) {
  if (rop != PATCOPY) return false;
  if (!paint.hasBrush) return true;
  // A negative extent reaches left of / above the given corner.
  std::int64_t x0 = x, y0 = y, x1 = x0 + w, y1 = y0 + h;
  // With x = 10 and w = -4 the fill covers columns 6 to 9.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  Fill(x0, y0, x1, y1, paint.brush);
  return true;
}

void RasterSurface::Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                         std::int64_t y1, std::uint32_t pixel) {
  raster::Canvas c = Target();
  raster::FillRect(c, x0, y0, x1, y1, pixel);
  if (reportTouched_) Touched(raster::ClipRect(c, x0, y0, x1, y1));
}

bool RasterSurface::SetPixel(int x, int y, std::uint32_t pixel) {
  raster::Canvas c = Target();
  // Tested here as well as in the rasterizer call because the result tells the caller whether the
  // pixel is on the canvas.
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return false;
  raster::SetPixel(c, x, y, pixel);
  if (reportTouched_) Touched(raster::Rect{x, y, x + 1, y + 1});
  return true;
}

void RasterSurface::CopyFrom(int x, int y, int w, int h, BitmapData*,
                             const raster::Canvas& src, int sx, int sy) {
  raster::Canvas c = Target();
  // ClipCopy adjusts both corners and the size in place, so everything below works on clipped
  // values.
  raster::ClipCopy(c.width, c.height, src.width, src.height, &x, &y, &sx, &sy, &w,
                   &h);
  if (w <= 0 || h <= 0) return;
  raster::CopyRect(c, x, y, w, h, src, sx, sy);
  if (Monochrome()) {
    for (int row = y; row < y + h; ++row) {
      std::uint32_t* p =
          c.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(c.stride);
      // Only an exact 0xFFFFFF stays white; 0xFFFFFE already turns black.
      for (int col = x; col < x + w; ++col) p[col] = p[col] == 0xFFFFFFu ? 0xFFFFFFu : 0u;
    }
  }
  if (reportTouched_) Touched(raster::Rect{x, y, x + w, y + h});
}

}  // namespace kelvane::gdi
