// Which pixels of a bitmap can have changed: the drawing layer's one account
// of changed tiles, from the drawing calls to what each window shows.
//
// A bitmap's pixels are cut into square tiles of raster::kTileSize, row by
// row. Every drawing call marks the tiles it writes (raster::Canvas::dirty).
// While a bitmap is tracked, every pixel outside its marked tiles holds its
// clean colour: a fill of the whole bitmap in that colour repaints just the
// marked tiles, one in another colour writes everything, and either leaves
// nothing marked (FillWholeBitmap). So between two moments when the bitmap
// was tracked with the same clean colour, only the tiles marked at either
// moment can differ.
//
// That is how a window is sent only what changed: the layer keeps, for each
// window, the part of the bitmap it last presented there and the marks then
// (RectanglesToPresent). Pixels handed out to be written unseen end the
// tracking of their bitmap for good.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/window_surface.h"

namespace kelvane::gdi {

struct BitmapData;

// A bitmap's tiles and what is known of the pixels outside the marked ones.
struct TileMarks {
  std::vector<std::uint8_t> marks;  // tilesX * tilesY bytes, 1: may differ from cleanColor
  int tilesX = 0;
  int tilesY = 0;
  std::uint32_t cleanColor = 0;
  // False once the pixels were handed out (GetBitmapPixels, a DIB section):
  // nothing is known of them any more, and no fill is skipped.
  bool tracked = true;
  // Tiles for a width x height bitmap, none marked, clean in black; false
  // when the memory cannot be had.
  bool Assign(int width, int height);
};

// A number no other bitmap has had in this process (handles are reused,
// serials are not).
std::uint64_t NewSerial();

// Fills all of `bitmap` with `pixel`, writing only what can differ from it.
void FillWholeBitmap(BitmapData& bitmap, std::uint32_t pixel);

// The pixels are handed out to be written unseen: the bitmap is tracked no
// more.
void StopTracking(BitmapData& bitmap);

// The rectangles to present to window `window` (a WindowSurface::WindowId)
// for it to show `area` of `bitmap` (bitmap coordinates) moved by (dx, dy):
// only the tiles that can differ from what it shows, when it shows the same
// area of the same bitmap as at the last present; else `area` whole. The
// window's account is updated as if they were shown. `complete`: nothing cut
// the present short of what was asked (no paint clip), so the window is
// known to show it afterwards.
void RectanglesToPresent(std::uint64_t window, const BitmapData& bitmap, const Rect& area, int dx,
                         int dy, bool complete, std::vector<Rect>* out);

// The tiles marked in `now` or `then` (maps of tilesX * tilesY bytes) inside
// `area` (pixels), as rectangles clipped to it: for each row of tiles, one
// rectangle a run of marked columns (runs a couple of tiles apart go as
// one), top to bottom and left to right.
void ChangedRectangles(const std::uint8_t* now, const std::uint8_t* then, int tilesX, int tilesY,
                       const Rect& area, std::vector<Rect>* out);

}  // namespace kelvane::gdi
