// Which pixels of a bitmap may have changed since it was last seen (shown in
// a window, or converted to the screen's format). The drawing layer says
// which tiles it drew since its last whole fill, and that every other pixel
// holds the clean colour (gdi::CleanTiles); so between two looks at a bitmap
// that was clean both times, with the same clean colour, only the tiles
// marked at either look can differ.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/window_surface.h"

namespace kelvane::user::x11 {

// A rectangle of pixels: w x h at (x, y).
struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The marks the drawing layer reports for a bitmap, when they cover all of it.
bool GetBitmapTiles(HBITMAP bitmap, gdi::CleanTiles* tiles);

class TileHistory {
 public:
  // Whether a look at the bitmap `now` may skip what TileHistory remembers
  // as unchanged: the same bitmap, clean then and now, in the same colour.
  bool Knows(const gdi::CleanTiles& now) const {
    return known_ && now.serial == serial_ && now.cleanColor == cleanColor_ &&
           now.tilesX == tilesX_ && now.tilesY == tilesY_ && now.tileSize == tileSize_;
  }
  // The tiles marked now or at the remembered look, inside `area` (bitmap
  // pixels), as rectangles clipped to it: for each band of `bandRows` rows
  // of tiles, one rectangle a run of columns with a mark in any of them.
  // Only when Knows(now).
  void Changed(const gdi::CleanTiles& now, int bandRows, const PixelRect& area,
               std::vector<PixelRect>* out);
  // Remembers this look (when `now` is clean) or nothing.
  void Remember(const gdi::CleanTiles& now);
  void Forget() { known_ = false; }

 private:
  bool known_ = false;
  std::uint64_t serial_ = 0;
  std::uint32_t cleanColor_ = 0;
  int tilesX_ = 0;
  int tilesY_ = 0;
  int tileSize_ = 0;
  std::vector<std::uint8_t> marks_;
  std::vector<std::uint64_t> band_;  // scratch: the band's marks, eight columns a word
};

}  // namespace kelvane::user::x11
