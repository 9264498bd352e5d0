// Text for TextOutA: code page 932 bytes, converted with iconv and drawn with
// FreeType from a face found through fontconfig (IPA Gothic when installed,
// the best Japanese-capable match otherwise).
//
// The face is loaded once, on first use; glyphs are rendered monochrome
// (FreeType's mono hinting, one bit a pixel) and kept in a cache, so drawing
// the same caption again only copies bits.
#pragma once

#include <string>

#include "platform/gdi/raster.h"

namespace kelvane::gdi::text {

// The longest string TextOutA accepts, in bytes; longer calls are refused.
constexpr int kMaxBytes = 8192;

// Draws `length` bytes of code page 932 text: black glyphs on an opaque white
// box of the text's extent, top-left corner at (x, y). Bytes that are not
// valid code page 932 draw as a replacement mark; with no usable font only the
// white box is drawn (half the pixel size wide for each single-width
// character, the pixel size for each double-width one). Returns the canvas
// rectangle touched.
raster::Rect Draw(const raster::Canvas& canvas, int x, int y, const char* bytes,
                  int length);

// The extent Draw gives the same text.
void Extent(const char* bytes, int length, int* width, int* height);

// The font's pixel size (the em height), 16 by default like a default DC
// font. Values are clamped to 4..256; changing it empties the glyph cache.
void SetPixelSize(int pixels);
int PixelSize();

// Chooses the font file: empty (the default) asks fontconfig; a path that
// cannot be loaded leaves the layer without a font. Takes effect at once.
void UseFontFile(const std::string& path);

// Whether a face is loaded (loading it if not tried yet).
bool HaveFont();

}  // namespace kelvane::gdi::text
