// Inspection of the drawing layer for tests, tools and benchmarks.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace kelvane::gdi {

// Counts of live objects created by the program (stock objects excluded) and of
// misuses: refused deletes (selected or stock objects, already deleted
// handles) and calls made with a handle that is not live.
struct ObjectCounts {
  int dcs = 0;
  int pens = 0;
  int brushes = 0;
  int bitmaps = 0;
  long misuses = 0;
  int Live() const { return dcs + pens + brushes + bitmaps; }
};
ObjectCounts GetObjectCounts();

// The pixels of a bitmap: 32 bits each, 0x00RRGGBB in a uint32_t (X11's
// TrueColor layout), rows `stride` pixels apart, top row first.
struct PixelView {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};
// The pixels of `bitmap`, or of the bitmap selected into memory DC `hdc`.
bool GetBitmapPixels(HBITMAP bitmap, PixelView* view);
bool GetDCPixels(HDC hdc, PixelView* view);

// Whether the display reads `bitmap`'s pixels where they are (memory shared
// with it, as MIT-SHM's).
bool IsSharedWithDisplay(HBITMAP bitmap);

// A COLORREF (0x00BBGGRR) as a pixel (0x00RRGGBB) and back.
constexpr std::uint32_t PixelFromColorref(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF ColorrefFromPixel(std::uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

}  // namespace kelvane::gdi
