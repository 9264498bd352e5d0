// Where a frame's pixels reach the X server: the X11 backend's side of the
// drawing layer's seam (platform/gdi/window_surface.h). It sends what it is
// given, on the native window it is given, and asks the drawing layer for
// nothing:
// - a bitmap in MIT-SHM memory goes in one XShmPutImage request, clipped to
//   the rectangles (shm.h; over a slow link through relay segments);
// - a bitmap on a screen of another pixel format has its picture in the
//   screen's format beside it, brought up to date in the rectangles and put
//   from there (pixels.h);
// - any other pixels go with XPutImage, a request a band of rectangles
//   (MergeIntoBands), straight from their rows (an XImage that wraps them, no
//   copy) when the screen's pixel format is theirs, and converted into an
//   image of its format otherwise.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/win32.h"

namespace kelvane::user::x11 {

// Memory for a width x height bitmap to be shown in our windows: shared with
// the server when it can read it there, converting memory on a screen of
// another pixel format, else null (ordinary memory).
std::unique_ptr<gdi::BitmapMemory> AllocateBitmapMemory(int width, int height);

// Shows the rectangles `rects` of `source` in `window`, the pixel (x, y) of
// the source at (x + dstX, y + dstY) (gdi::WindowSurface::Present). False
// when there is no window or no pixels.
bool PresentPixels(::Window window, const gdi::BitmapPixels& source,
                   const std::vector<gdi::Rect>& rects, int dstX, int dstY);

// Fills `rect` of `window` with a 0x00RRGGBB colour.
void FillPixels(::Window window, const gdi::Rect& rect, std::uint32_t pixel);

// The rectangles of a present, as XPutImage sends them, a request each:
// those whose tops lie in one band of kPutBandRows rows joined into one
// rectangle a run of columns (runs up to kPutGap pixels apart go as one),
// spanning the band's rectangles' rows. Fewer requests than one a row of
// tiles, for a few more unchanged pixels.
inline constexpr int kPutBandRows = 32;
inline constexpr int kPutGap = 16;
void MergeIntoBands(const std::vector<gdi::Rect>& rects, std::vector<gdi::Rect>* out);

// The GC all puts and fills draw with (created on first use for the default
// depth).
GC SurfaceGc();
// Frees it, the colours allocated and the memory kept for converting (the
// connection is about to close); what every window shows is then unknown.
void ReleaseSurfaceGc();

// The surface of a window DC on one of our windows: its size is the window's
// client size, and it forwards to the calls above. The clip and the
// window's going are the layer's (platform/user/layer_surface.h), which
// wraps it.
class X11Surface : public gdi::WindowSurface {
 public:
  // A surface on our window `hwnd`, or on the root window when hwnd is NULL.
  X11Surface(HWND hwnd, ::Window drawable);

  void GetSize(int* width, int* height) override;
  bool GetClip(gdi::Rect*) override { return false; }
  std::uint64_t WindowId() override { return hwnd_ ? drawable_ : 0; }
  std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int width, int height) override;
  bool Present(const gdi::BitmapPixels& source, const std::vector<gdi::Rect>& rects, int dstX,
               int dstY) override;
  void FillRect(const gdi::Rect& rect, std::uint32_t pixel) override;

 private:
  HWND hwnd_;
  ::Window drawable_;
};

// Tells the drawing layer of the events that leave a window's pixels
// unknown (exposure, resizing, mapping, a new screen), so that the next
// present to it sends all of it.
void ForgetShownPixels(const XEvent& event);

}  // namespace kelvane::user::x11
