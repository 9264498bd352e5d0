#include "platform/user/x11/surface.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/user/x11/pixels.h"
#include "platform/user/x11/shm.h"

namespace kelvane::user::x11 {

namespace {

GC g_gc = nullptr;

// What each of our windows shows, as far as it is known: the rectangle last
// put from a clean bitmap, and the bitmap's tiles then. Kept by window, not by
// surface, as a window may have several DCs at once.
struct Shown {
  int srcX = 0, srcY = 0, dstX = 0, dstY = 0, w = 0, h = 0;
  TileHistory tiles;
  bool Same(int sx, int sy, int dx, int dy, int pw, int ph) const {
    return srcX == sx && srcY == sy && dstX == dx && dstY == dy && w == pw && h == ph;
  }
  void Set(int sx, int sy, int dx, int dy, int pw, int ph) {
    srcX = sx, srcY = sy, dstX = dx, dstY = dy, w = pw, h = ph;
  }
};
std::unordered_map<::Window, Shown> g_shown;

// Changed tiles go out in bands of this many rows of tiles. With XPutImage,
// a request a rectangle: fewer requests than one a tile row, for a few more
// unchanged pixels. Shared memory puts them all in one request, so there the
// bands are a tile high and carry the fewest pixels.
constexpr int kBandRows = 4;
constexpr int kSharedBandRows = 1;

}  // namespace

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
  g_shown.clear();
  if (g_gc && OpenConnection()) XFreeGC(OpenConnection(), g_gc);
  g_gc = nullptr;
}

void ForgetShownPixels(const XEvent& event) {
  ::Window window = 0;
  switch (event.type) {
    case Expose:
      window = event.xexpose.window;
      break;
    case ConfigureNotify:
      window = event.xconfigure.window;
      break;
    case MapNotify:
      window = event.xmap.window;
      break;
    case UnmapNotify:
      window = event.xunmap.window;
      break;
    case ReparentNotify:
      window = event.xreparent.window;
      break;
    case DestroyNotify:
      window = event.xdestroywindow.window;
      break;
    default:
      // The screen changing (RandR and other extensions' events): all of it.
      if (event.type >= LASTEvent) g_shown.clear();
      return;
  }
  if (window == Root())
    g_shown.clear();
  else
    g_shown.erase(window);
}

X11Surface::X11Surface(HWND hwnd, ::Window drawable) : hwnd_(hwnd), drawable_(drawable) {}

void X11Surface::Detach() {
  if (hwnd_ && drawable_) g_shown.erase(drawable_);
  drawable_ = 0;
}

void X11Surface::GetSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (!drawable_) return;
  if (!hwnd_) {
    // The screen as last read: it follows every change of its size.
    const DisplayLayout& layout = CurrentLayout();
    *width = layout.screenWidth;
    *height = layout.screenHeight;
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
  const int askedW = w, askedH = h;
  if (!Clip(&x, &y, &w, &h)) return;
  src += static_cast<std::ptrdiff_t>(y - dstY) * srcStride + (x - dstX);
  // Where `src` lies in the bitmap's rows says which of its pixels to show.
  gdi::BitmapMemory* memory = srcBitmap ? gdi::MemoryOfBitmap(srcBitmap) : nullptr;
  gdi::CleanTiles tiles;
  const bool clean = GetBitmapTiles(srcBitmap, &tiles);
  const std::uint32_t* base = clean ? tiles.pixels : memory ? memory->pixels : nullptr;
  int srcX = 0, srcY = 0;
  const std::ptrdiff_t at = base ? src - base : -1;
  const bool located = at >= 0 && srcStride > 0;
  if (located) {
    srcX = static_cast<int>(at % srcStride);
    srcY = static_cast<int>(at / srcStride);
  }
  // The window shows the last put of a clean bitmap where nothing else has
  // drawn since; then only the tiles marked at either put can differ. A put
  // clipped short leaves the rest as it was, the root window is anyone's,
  // and whatever else draws on the window makes it unknown.
  Shown* shown = hwnd_ ? &g_shown[drawable_] : nullptr;
  const bool known = shown && clean && located && x == dstX && y == dstY && w == askedW &&
                     h == askedH && srcStride == tiles.width && srcX + w <= tiles.width &&
                     srcY + h <= tiles.height;
  const PixelRect area{srcX, srcY, w, h};
  if (known && shown->Same(srcX, srcY, x, y, w, h) && shown->tiles.Knows(tiles)) {
    shown->tiles.Changed(tiles, IsSharedPixels(memory) ? kSharedBandRows : kBandRows, area,
                         &rects_);
  } else {
    rects_.assign(1, area);
  }
  if (known) {
    shown->Set(srcX, srcY, x, y, w, h);
    shown->tiles.Remember(tiles);
  } else if (shown) {
    shown->tiles.Forget();
  }
  const int dx = x - srcX, dy = y - srcY;
  if (located &&
      (PutSharedPixels(memory, drawable_, SurfaceGc(), rects_, dx, dy) ||
       PutConvertedPixels(memory, srcBitmap, drawable_, SurfaceGc(), rects_, dx, dy)))
    return;
  if (rects_.empty()) return;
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
    for (const PixelRect& r : rects_)
      XPutImage(dpy, drawable_, SurfaceGc(), image, r.x - srcX, r.y - srcY, r.x + dx, r.y + dy,
                static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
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
  for (const PixelRect& r : rects_) {
    const int ix = r.x - srcX, iy = r.y - srcY;
    ConvertPixels(image, ix, iy, src + static_cast<std::ptrdiff_t>(iy) * srcStride + ix, srcStride,
                  r.w, r.h);
    XPutImage(dpy, drawable_, SurfaceGc(), image, ix, iy, r.x + dx, r.y + dy,
              static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
  }
  image->data = nullptr;
  XDestroyImage(image);
}

void X11Surface::FillRect(int x, int y, int w, int h, std::uint32_t pixel) {
  if (!Clip(&x, &y, &w, &h)) return;
  if (hwnd_) g_shown.erase(drawable_);
  Display* dpy = Connection();
  GC gc = SurfaceGc();
  XSetForeground(dpy, gc, PixelOf(pixel & 0xFFFFFFu));
  XFillRectangle(dpy, drawable_, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

}  // namespace kelvane::user::x11
