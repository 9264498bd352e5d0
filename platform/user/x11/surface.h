// What a window DC draws into: the X window itself. Pixels of a bitmap in
// MIT-SHM memory go to the server with XShmPutImage; others with XPutImage
// straight from the bitmap's memory (an XImage that wraps the bitmap rows, no
// copy) when the screen's pixel format is the bitmap's, and through a
// converted image otherwise. Either way a blit that repeats the window's last
// one sends only the tiles changed since (platform/user/x11/tiles.h).
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/user/x11/tiles.h"
#include "platform/win32.h"

namespace kelvane::user::x11 {

class X11Surface : public gdi::WindowSurface {
 public:
  // A surface on our window `hwnd` (its size is the window's client size), or
  // on the root window when hwnd is NULL.
  X11Surface(HWND hwnd, ::Window drawable);

  void GetSize(int* width, int* height) override;
  // In MIT-SHM memory when the server allows (platform/user/x11/shm.h).
  std::unique_ptr<gdi::BitmapMemory> AllocateBitmap(int width, int height) override;
  void PutPixels(HBITMAP srcBitmap, const std::uint32_t* src, int srcStride, int dstX, int dstY,
                 int w, int h) override;
  void FillRect(int x, int y, int w, int h, std::uint32_t pixel) override;

  // Limits drawing to `rect` (client coordinates), or lifts the limit (NULL).
  void SetClip(const RECT* rect);
  // The window is gone: the surface draws nothing from now on.
  void Detach();
  HWND hwnd() const { return hwnd_; }

 private:
  bool Clip(int* x, int* y, int* w, int* h) const;

  HWND hwnd_;
  ::Window drawable_;
  bool clipped_ = false;
  RECT clip_{};
  std::vector<char> converted_;  // pixels in the screen's format, when it is not the bitmap's
  std::vector<PixelRect> rects_;  // what one put sends
};

// A bitmap put to a window is sent whole only when what the window shows is
// unknown; otherwise just the tiles changed since the last put. The events
// that leave a window's pixels unknown (exposure, resizing, mapping, a new
// screen) are passed here.
void ForgetShownPixels(const XEvent& event);

// The GC all surfaces draw with (created on first use for the default depth).
GC SurfaceGc();
// Frees it and the colours allocated (the connection is about to close).
void ReleaseSurfaceGc();

}  // namespace kelvane::user::x11
