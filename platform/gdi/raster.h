// The rasterizer: integer drawing into a block of 32-bit pixels.
//
// It knows nothing of DCs, objects or windows: every function takes a Canvas
// and plain values, never allocates and never fails. Coordinates are any int
// values; whatever falls outside the canvas is clipped silently, the work done
// is bounded by the part that lies inside (never by the size of the figure),
// and nothing is ever written outside the canvas.
//
// Pixel rules (the programs rely on these):
// - Line(x0, y0, x1, y1): the pixels a Bresenham walk visits from (x0, y0)
//   towards (x1, y1), start pixel set, end pixel NOT set; a zero-length line
//   sets nothing. Along the major axis it sets one pixel per step; the minor
//   coordinate at step i is round(i * dminor / dmajor), halves rounded away
//   from the start. Clipping keeps exactly the pixels of the unclipped walk.
// - Ellipse(l, t, r, b): the box's right and bottom edges lie outside the
//   figure: the outline touches columns l and r - 1 and rows t and b - 1. An
//   inverted box is normalised; an empty one (l == r or t == b) draws nothing.
//   The outline is symmetric about both axes of the box, for odd and even
//   sizes. Each pixel of the outline is the pixel centre nearest the true
//   ellipse through the centres of the box's extreme pixels: per column where
//   the curve is flatter than 45 degrees, per row where it is steeper. The
//   inside (pixel centres strictly inside that ellipse) is filled first when a
//   fill colour is given.
// - Arc(l, t, r, b, xs, ys, xe, ye): exactly the pixels of Ellipse(l, t, r, b)'s
//   outline whose direction from the box centre lies in the sweep that turns
//   counterclockwise as seen on screen from the ray centre->(xs, ys) to the ray
//   centre->(xe, ye), both rays included. The centre is that of the box's
//   extreme pixels ((l + r - 1) / 2, (t + b - 1) / 2), and a point names a
//   pixel position, so a point on a pixel of the outline starts or ends the
//   arc exactly there. The points need not lie on the curve;
//   when both rays point the same way the whole outline is drawn; a point at
//   the centre is taken as pointing right. The work done grows with the length
//   of the arc, not with the size of the ellipse.
// - FillRect / CopyRect: half-open rectangles [x0, x1) x [y0, y1).
//
// The canvas, its rectangles and tile map are in raster/canvas.h; each shape
// family has its own file in raster/: lines, ellipse geometry (shared by
// ellipses and arcs), ellipses, arcs, fills (with 1-bit glyph masks), copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/raster/canvas.h"

namespace kelvane::gdi::raster {

void FillRect(const Canvas& c, std::int64_t x0, std::int64_t y0,
              std::int64_t x1, std::int64_t y1, std::uint32_t pixel);

void SetPixel(const Canvas& c, int x, int y, std::uint32_t pixel);

// Fills the whole canvas with `pixel` when every pixel outside the marked
// tiles holds it already: writes only the marked tiles, then clears the map.
// Without a map it fills everything.
void FillMarked(const Canvas& c, std::uint32_t pixel);

// Fills the whole canvas, marking nothing; large canvases are written with
// stores that bypass the cache (the buffer is not read back soon).
void FillAll(const Canvas& c, std::uint32_t pixel);

// Line for segments of more than one step (Line hands them on).
void LineSteps(const Canvas& c, int x0, int y0, int x1, int y1, std::uint32_t pixel);

// Most of a frame's segments take at most one step each way: they set their
// start pixel alone (or nothing, at zero length), done here without a call.
inline void Line(const Canvas& c, int x0, int y0, int x1, int y1, std::uint32_t pixel) {
  const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
  const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
  if (static_cast<std::uint64_t>(dx + 1) > 2 || static_cast<std::uint64_t>(dy + 1) > 2) {
    LineSteps(c, x0, y0, x1, y1, pixel);
    return;
  }
  if ((dx | dy) == 0 || !Usable(c) ||
      static_cast<unsigned>(x0) >= static_cast<unsigned>(c.width) ||
      static_cast<unsigned>(y0) >= static_cast<unsigned>(c.height))
    return;
  *PixelAt(c, x0, y0) = pixel;
  if (c.dirty != nullptr) MarkTile(c.dirty, static_cast<std::size_t>(c.dirtyStride), x0, y0);
}

// `fill` null: outline only, the inside untouched; `pen` null: no outline.
void Ellipse(const Canvas& c, int l, int t, int r, int b,
             const std::uint32_t* pen, const std::uint32_t* fill);

void Arc(const Canvas& c, int l, int t, int r, int b, int xs, int ys, int xe,
         int ye, std::uint32_t pen);

// Ellipse and Arc without their shortcuts for special boxes (circles): the
// same pixels the slow way, for checking the shortcuts against.
void EllipseGeneral(const Canvas& c, int l, int t, int r, int b,
                    const std::uint32_t* pen, const std::uint32_t* fill);
void ArcGeneral(const Canvas& c, int l, int t, int r, int b, int xs, int ys,
                int xe, int ye, std::uint32_t pen);

// The canvas-clipped bounding box of what Ellipse/Arc of this box may touch.
Rect EllipseBounds(const Canvas& c, int l, int t, int r, int b);

// Copies a w x h block from src (sx, sy) to dst (dx, dy), both clipped; the
// two canvases may be the same memory (overlap handled).
void CopyRect(const Canvas& dst, int dx, int dy, int w, int h,
              const Canvas& src, int sx, int sy);

// Works out the part of a w x h copy from src (sx, sy) to dst (dx, dy) that
// lies inside both: on return *dx, *dy, *sx, *sy, *w, *h describe it (w or h
// 0 when nothing is left). dstW/dstH and srcW/srcH are the two sizes.
void ClipCopy(int dstW, int dstH, int srcW, int srcH, int* dx, int* dy, int* sx,
              int* sy, int* w, int* h);

// Sets the pixels of a 1-bit mask (rows `pitch` bytes apart, most significant
// bit first, as FreeType's mono bitmaps) placed with its top-left at (x, y).
void Mask1(const Canvas& c, std::int64_t x, std::int64_t y,
           const std::uint8_t* bits, int w, int h, int pitch,
           std::uint32_t pixel);

}  // namespace kelvane::gdi::raster
