// Text for TextOutA: code page 932 bytes, converted with iconv and drawn with
// FreeType from a face found through fontconfig.
#pragma once

#include "platform/gdi/raster.h"

namespace kelvane::gdi::text {

// The longest string TextOutA accepts, in bytes; longer calls are refused.
constexpr int kMaxBytes = 8192;

// Draws `length` bytes of code page 932 text: black glyphs on an opaque white
// box of the text's extent, top-left corner at (x, y). Invalid bytes draw as a
// replacement mark; with no usable font only the white box is drawn. Returns
// the canvas rectangle touched.
raster::Rect Draw(const raster::Canvas& canvas, int x, int y, const char* bytes,
                  int length);

}  // namespace kelvane::gdi::text
