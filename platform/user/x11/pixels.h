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
// format as last shown. Showing rectangles converts just those, as long as
// the last put went to the same window: the drawing layer sends a window
// only what changed since it last showed it, and the picture was brought up
// to date then. A put to another window converts it all. Null when the
// memory cannot be had.
std::unique_ptr<gdi::BitmapMemory> AllocateConvertingBitmap(int width, int height);

// Shows the rectangles `rects` of `memory` (bitmap coordinates) moved by
// (dx, dy) in `drawable`; false when `memory` is not converting memory.
bool PutConvertedPixels(gdi::BitmapMemory* memory, ::Window drawable, GC gc,
                        const std::vector<gdi::Rect>& rects, int dx, int dy);

// Frees the colours allocated (the connection is about to close, or the process ends).
void ReleaseColours();

}  // namespace kelvane::user::x11
