// Pixels in the screen's format. Bitmaps hold 0x00RRGGBB words; a screen of
// another format (16-bit TrueColor, 8-bit PseudoColor, ...) gets them
// converted here. On a screen with a colormap each colour is allocated once,
// the first time it is shown, and freed when the connection closes or the
// process exits.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/user/x11/tiles.h"

namespace kelvane::user::x11 {

// The pixel value of 0x00RRGGBB on the default visual (declared in
// display.h as well).
unsigned long PixelOf(unsigned int rgb);

// Writes w x h pixels of `src` (rows `srcStride` words apart) into `image`
// (of the screen's visual and depth) at (x, y).
void ConvertPixels(XImage* image, int x, int y, const std::uint32_t* src, int srcStride, int w,
                   int h);

// Memory for a width x height bitmap on a screen whose format is not the
// bitmap's: ordinary pixels, and beside them the picture in the screen's
// format as last shown, so that showing it again converts only the tiles the
// drawing layer marked since (platform/gdi/window_surface.h). Null when the
// memory cannot be had.
std::unique_ptr<gdi::BitmapMemory> AllocateConvertingBitmap(int width, int height);

// Shows the rectangles `rects` of `memory` (of `bitmap`; bitmap coordinates)
// moved by (dx, dy) in `drawable`; false when `memory` is not converting
// memory.
bool PutConvertedPixels(gdi::BitmapMemory* memory, HBITMAP bitmap, ::Window drawable, GC gc,
                        const std::vector<PixelRect>& rects, int dx, int dy);

// Frees the colours allocated (the connection is about to close, or the process ends).
void ReleaseColours();

}  // namespace kelvane::user::x11
