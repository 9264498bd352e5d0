#include "platform/user/x11/surface.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/user/x11/pixels.h"
#include "platform/user/x11/shm.h"

namespace kelvane::user::x11 {

namespace {
GC g_gc = nullptr;
}

GC SurfaceGc() {
  if (!g_gc) {
    XGCValues values{};
    values.graphics_exposures = False;
    g_gc = XCreateGC(Connection(), Root(), GCGraphicsExposures, &values);
  }
  return g_gc;
}

void ReleaseSurfaceGc() {
  ReleaseColours();
  if (g_gc && OpenConnection()) XFreeGC(OpenConnection(), g_gc);
  g_gc = nullptr;
}

X11Surface::X11Surface(HWND hwnd, ::Window drawable) : hwnd_(hwnd), drawable_(drawable) {}

void X11Surface::GetSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (!drawable_) return;
  if (!hwnd_) {
    Display* dpy = Connection();
    *width = DisplayWidth(dpy, ScreenNumber());
    *height = DisplayHeight(dpy, ScreenNumber());
    return;
  }
  if (WindowRecord* w = FindWindow(hwnd_)) {
    RECT r = ClientRect(w);
    *width = r.right;
    *height = r.bottom;
  }
}

void X11Surface::SetClip(const RECT* rect) {
  clipped_ = rect != nullptr;
  if (rect) clip_ = *rect;
}

bool X11Surface::Clip(int* x, int* y, int* w, int* h) const {
  if (!drawable_ || *w <= 0 || *h <= 0) return false;
  if (!clipped_) return true;
  int left = std::max(*x, static_cast<int>(clip_.left));
  int top = std::max(*y, static_cast<int>(clip_.top));
  int right = std::min(*x + *w, static_cast<int>(clip_.right));
  int bottom = std::min(*y + *h, static_cast<int>(clip_.bottom));
  if (right <= left || bottom <= top) return false;
  *x = left;
  *y = top;
  *w = right - left;
  *h = bottom - top;
  return true;
}

std::unique_ptr<gdi::BitmapMemory> X11Surface::AllocateBitmap(int width, int height) {
  if (!drawable_) return nullptr;
  if (!PixelsMatchScreen()) return AllocateConvertingBitmap(width, height);
  return AllocateSharedBitmap(width, height);
}

void X11Surface::PutPixels(HBITMAP srcBitmap, const std::uint32_t* src, int srcStride, int dstX,
                           int dstY, int w, int h) {
  int x = dstX, y = dstY;
  if (!Clip(&x, &y, &w, &h)) return;
  src += static_cast<std::ptrdiff_t>(y - dstY) * srcStride + (x - dstX);
  if (gdi::BitmapMemory* memory = srcBitmap ? gdi::MemoryOfBitmap(srcBitmap) : nullptr) {
    // The shared rows are the bitmap's: where `src` lies in them says what to show.
    const std::ptrdiff_t at = src - memory->pixels;
    if (at >= 0 && srcStride > 0) {
      const int srcX = static_cast<int>(at % srcStride), srcY = static_cast<int>(at / srcStride);
      if (PutSharedPixels(memory, drawable_, SurfaceGc(), srcX, srcY, x, y, w, h) ||
          PutConvertedPixels(memory, srcBitmap, drawable_, SurfaceGc(), srcX, srcY, x, y, w, h))
        return;
    }
  }
  Display* dpy = Connection();
  Visual* visual = ScreenVisual();
  int depth = ScreenDepth();
  if (PixelsMatchScreen()) {
    XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(src)),
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32,
                                 srcStride * 4);
    if (!image) return;
    // The rows are host-order 32-bit words; Xlib swaps if the server differs.
    const std::uint32_t probe = 1;
    image->byte_order =
        *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
    XPutImage(dpy, drawable_, SurfaceGc(), image, 0, 0, x, y, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    image->data = nullptr;  // the bitmap's own memory
    XDestroyImage(image);
    return;
  }
  // Another pixel format: convert into an image of the screen's format, in
  // memory kept from one frame to the next.
  XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(w), static_cast<unsigned>(h),
                               BitmapPad(dpy), 0);
  if (!image) return;
  const std::size_t bytes =
      static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(h);
  if (converted_.size() < bytes) converted_.resize(bytes);
  image->data = converted_.data();
  ConvertPixels(image, 0, 0, src, srcStride, w, h);
  XPutImage(dpy, drawable_, SurfaceGc(), image, 0, 0, x, y, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  image->data = nullptr;
  XDestroyImage(image);
}

void X11Surface::FillRect(int x, int y, int w, int h, std::uint32_t pixel) {
  if (!Clip(&x, &y, &w, &h)) return;
  Display* dpy = Connection();
  GC gc = SurfaceGc();
  XSetForeground(dpy, gc, PixelOf(pixel & 0xFFFFFFu));
  XFillRectangle(dpy, drawable_, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

}  // namespace kelvane::user::x11
