// The seam between the drawing layer and the window layer: what a DC for a
// window draws into, and the pixels it hands over to be shown.
//
// The window layer implements WindowSurface, one for each window DC, over its
// backend; the drawing layer only calls it. What a window shows is the drawing
// layer's to know (changed_tiles.h): a BitBlt from a memory DC hands the
// surface the bitmap's pixels with just the rectangles that can differ from
// what the window showed before, and the window layer, when it learns that a
// window's pixels are lost (exposed, resized, mapped, a new screen), says so
// with ForgetShownPixels. The backend never asks the drawing layer for a
// bitmap or its tiles. Nothing outside platform/ includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32.h"

namespace kelvane::gdi {

// A rectangle of pixels: its top-left pixel (x, y) and its size.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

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
  // Set by the allocator when the display reads the pixels where they are
  // (memory shared with it), which is when they can be busy.
  bool sharedWithDisplay = false;
  virtual void Settle() = 0;
};

// The pixels of a bitmap as a Present hands them over; valid during the call.
struct BitmapPixels {
  const std::uint32_t* pixels = nullptr;  // 0x00RRGGBB, top row first
  int width = 0;
  int height = 0;
  int stride = 0;                  // pixels from one row to the next
  BitmapMemory* memory = nullptr;  // the window layer's memory they are in, or null
  std::uint64_t serial = 0;        // tells bitmaps apart for the process's life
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

  // While this returns true, drawing is limited further to *clip (window
  // coordinates): the part of the window being painted.
  virtual bool GetClip(Rect* clip) {
    (void)clip;
    return false;
  }

  // The window drawn on: one number for every surface of that window, under
  // which the drawing layer keeps what the window shows (ForgetShownPixels
  // takes the same number). 0 for a surface that others draw on unseen (the
  // screen): what it shows is never taken as known.
  virtual std::uint64_t WindowId() { return 0; }

  // Shows the rectangles `rects` of `source` (source coordinates, each inside
  // the source, and once moved inside the window and its clip): the pixel
  // (x, y) of the source goes to (x + dstX, y + dstY) of the window. Nothing
  // else of the window changes. The rectangles are cut finely (changed tiles
  // come as runs of a tile row, top to bottom, left to right, apart); a
  // backend that pays a request a rectangle may send fewer, larger ones.
  // False when nothing could be shown.
  virtual bool Present(const BitmapPixels& source, const std::vector<Rect>& rects, int dstX,
                       int dstY) = 0;

  // Fills `rect` (inside the window and its clip) with a 0x00RRGGBB colour.
  virtual void FillRect(const Rect& rect, std::uint32_t pixel) = 0;
};

// A DC that draws into `surface` (not owned; it must outlive the DC). Line,
// ellipse, arc and text operations on such a DC are rendered into a
// client-side scratch bitmap of the window's size and the rectangle they
// touched is presented from it; PatBlt and FillRect become FillRect calls;
// BitBlt from a memory DC becomes exactly one Present of the source bitmap's
// own pixels (no copy), with the rectangles that can differ from what the
// window shows. GetPixel reads nothing back (CLR_INVALID) and bitmaps cannot
// be selected into it. Released with DeleteDC by the window layer.
HDC CreateWindowDC(WindowSurface* surface);

// What window `window` (a WindowId) shows is no longer known: it was exposed,
// resized, mapped or destroyed. The next Present to it sends all it is asked
// to show.
void ForgetShownPixels(std::uint64_t window);
// The same for every window (the screen changed, the connection closed).
void ForgetAllShownPixels();

}  // namespace kelvane::gdi
