// Internal seam between the drawing layer and the window layer: what a DC for
// a window draws into. The window layer implements it (over X11); the drawing
// layer only calls it. Nothing outside platform/ includes this header.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32.h"

namespace kelvane::gdi {

// Pixel memory of a bitmap that the window layer provides (shared with the
// display, say). `pixels` holds width * height 0x00RRGGBB pixels, rows
// `width` apart, zero at first, and stays put for the bitmap's life; the
// memory is released with the object, when the bitmap is deleted.
class BitmapMemory {
 public:
  virtual ~BitmapMemory() = default;
  std::uint32_t* pixels = nullptr;
  // Set by the window layer while the display may still read the pixels;
  // before the drawing layer touches them it calls Settle(), which must
  // return only once the display is done with them (and clear the flag).
  bool busy = false;
  // Set by the allocator when the memory it returns is all zero (as fresh
  // pages are): a first fill of the whole bitmap in black then writes
  // nothing, and pages nothing draws on are never touched.
  bool startsZero = false;
  virtual void Settle() = 0;
};

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;

  // Memory for a width x height bitmap made compatible with a DC of this
  // surface, or null for ordinary memory (the default).
  virtual std::unique_ptr<BitmapMemory> AllocateBitmap(int width, int height) {
    (void)width;
    (void)height;
    return nullptr;
  }

  // Current size of the drawable area (the window's client area), in pixels.
  virtual void GetSize(int* width, int* height) = 0;

  // Shows `w` x `h` pixels of a 32-bit 0x00RRGGBB image at (dstX, dstY) of the
  // window. `src` points at the first pixel to show; rows are `srcStride`
  // pixels apart. The rectangle is already clipped to the window and to the
  // source. One call is one transfer to the display. `srcBitmap` identifies the
  // source bitmap, so a backend may keep it in shared memory; it is null when
  // the pixels come from the DC's own scratch image (lines, text and the like
  // drawn straight onto a window DC). `src` is valid only during the call.
  virtual void PutPixels(HBITMAP srcBitmap, const std::uint32_t* src,
                         int srcStride, int dstX, int dstY, int w, int h) = 0;

  // Fills a rectangle (already clipped to the window) with a 0x00RRGGBB colour.
  virtual void FillRect(int x, int y, int w, int h, std::uint32_t pixel) = 0;
};

// A DC that draws into `surface` (not owned; it must outlive the DC). Line,
// ellipse, arc and text operations on such a DC are rendered into a client-side
// scratch image of the window's size and shown with PutPixels; PatBlt and
// FillRect become FillRect calls; BitBlt from a memory DC becomes exactly one
// PutPixels pointing into the source bitmap's memory. GetPixel reads nothing
// back (CLR_INVALID) and bitmaps cannot be selected into it. Released with
// DeleteDC by the window layer.
HDC CreateWindowDC(WindowSurface* surface);

// The memory a window surface provided for `bitmap`, or null (ordinary
// memory, or not a live bitmap).
BitmapMemory* MemoryOfBitmap(HBITMAP bitmap);

// What the drawing layer knows of a bitmap's pixels: every pixel outside the
// marked tiles (squares of `tileSize`, `tilesX` a row, row by row; each byte
// 0 or 1) holds `cleanColor`. False when it knows nothing (the pixels were
// handed out, or no such bitmap). Valid until the next drawing call.
// `serial` tells bitmaps apart for the life of the process (handles are
// reused, serials are not); `pixels` is the bitmap's first pixel, rows
// `width` apart.
struct CleanTiles {
  const std::uint8_t* marks = nullptr;
  int tilesX = 0;
  int tilesY = 0;
  int tileSize = 0;
  std::uint32_t cleanColor = 0;
  std::uint64_t serial = 0;
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};
bool GetCleanTiles(HBITMAP bitmap, CleanTiles* tiles);

}  // namespace kelvane::gdi
