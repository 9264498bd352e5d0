/*
 * Sends bitmap pixels and plain fills to X windows, choosing the request by where the bitmap's
 * memory lives and whether its format is the screen's. PresentPixels offers the bitmap's own
 * memory to the shared and then the converted put, and only when both decline does it merge the
 * rectangles into bands for XPutImage. The GC, the conversion buffer and the band list sit in
 * X11().puts and are reused from call to call until ReleaseSurfaceGc drops them. X11Surface adds
 * sizes and a null-drawable check on top, while ForgetShownPixels turns X events into notices that
 * a window's contents are no longer known.
 */
#include "platform/user/x11/surface.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

#include "platform/user/window_record.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/pixels.h"
#include "platform/user/x11/shm.h"
#include "platform/user/x11/x11_state.h"

namespace kelvane::user::x11 {

namespace {


// The word 1 has its low byte first in memory on a little-endian host, so the first byte reads 1
// there and 0 on a big-endian one.
bool HostIsLsbFirst() {
  const std::uint32_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

// The bands straight from the source's rows, which are the screen's format.
void PutRows(::Window window, const gdi::BitmapPixels& source,
             const std::vector<gdi::Rect>& bands, int dstX, int dstY) {
  Display* dpy = Connection();
  // The stride counts pixels, hence the factor of 4: a stride of 640 is 2560 bytes a line. The
  // const_cast is only for Xlib's signature, as XPutImage just reads the data.
  XImage* image = XCreateImage(
      dpy, ScreenVisual(), static_cast<unsigned>(ScreenDepth()), ZPixmap, 0,
      reinterpret_cast<char*>(const_cast<std::uint32_t*>(source.pixels)),
      static_cast<unsigned>(source.width), static_cast<unsigned>(source.height), 32,
      source.stride * 4);
  if (!image) return;
  // The rows are host-order 32-bit words; Xlib swaps if the server differs.
  image->byte_order = HostIsLsbFirst() ? LSBFirst : MSBFirst;
  for (const gdi::Rect& r : bands)
    XPutImage(dpy, window, SurfaceGc(), image, r.x, r.y, r.x + dstX, r.y + dstY,
              static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
  // XDestroyImage frees the data along with the structure, so the pointer has to be cleared first.
  image->data = nullptr;  // the source's own memory
  XDestroyImage(image);
}

// The bands converted into an image of the screen's format the size of their
// bounding box.
void PutConvertedRows(::Window window, const gdi::BitmapPixels& source,
                      const std::vector<gdi::Rect>& bands, int dstX, int dstY) {
  Display* dpy = Connection();
  const gdi::Rect box = SharedImage::BoundingBox(bands);
  // Zero bytes per line lets Xlib work out the row length from the width and the pad; the buffer
  // can be sized only after that.
  XImage* image = XCreateImage(dpy, ScreenVisual(), static_cast<unsigned>(ScreenDepth()),
                               ZPixmap, 0, nullptr, static_cast<unsigned>(box.width),
                               static_cast<unsigned>(box.height), BitmapPad(dpy), 0);
  if (!image) return;
  const std::size_t bytes =
      static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(box.height);
  // The buffer only grows, and growing may move it, so its address is taken afterwards.
  if (X11().puts.converted.size() < bytes) X11().puts.converted.resize(bytes);
  image->data = X11().puts.converted.data();
  for (const gdi::Rect& r : bands) {
    // Positions inside the image count from the box's corner: with box.x = 32, a band at x = 96
    // starts at column 64.
    const int ix = r.x - box.x, iy = r.y - box.y;
    ConvertPixels(image, ix, iy,
                  source.pixels + static_cast<std::ptrdiff_t>(r.y) * source.stride + r.x,
                  source.stride, r.width, r.height);
    XPutImage(dpy, window, SurfaceGc(), image, ix, iy, r.x + dstX, r.y + dstY,
              static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
  }
  image->data = nullptr;  // X11().puts.converted
  XDestroyImage(image);
}

}  // namespace

GC SurfaceGc() {
  if (!X11().puts.gc) {
    XGCValues values{};
    // On by default, this makes copies between drawables report GraphicsExpose or NoExpose events.
    values.graphics_exposures = False;
    // A GC fits only drawables of the root and depth it was made for, so CreateWindowExA releases
    // it before moving to another screen.
    X11().puts.gc = XCreateGC(Connection(), Root(), GCGraphicsExposures, &values);
  }
  return X11().puts.gc;
}

void ReleaseSurfaceGc() {
  ReleaseColours();
  gdi::ForgetAllShownPixels();
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<char>().swap(X11().puts.converted);
  std::vector<gdi::Rect>().swap(X11().puts.bands);
  if (X11().puts.gc && ConnectionIfOpen()) XFreeGC(ConnectionIfOpen(), X11().puts.gc);
  // Cleared even when the connection has already gone, so the next SurfaceGc call makes a new GC.
  X11().puts.gc = nullptr;
}

std::unique_ptr<gdi::BitmapMemory> AllocateBitmapMemory(int width, int height) {
  if (!PixelsMatchScreen()) return AllocateConvertingBitmap(width, height);
  return AllocateSharedBitmap(width, height);
}

bool PresentPixels(::Window window, const gdi::BitmapPixels& source,
                   const std::vector<gdi::Rect>& rects, int dstX, int dstY) {
  if (!window || source.pixels == nullptr) return false;
  if (rects.empty()) return true;
  if (PutSharedPixels(source.memory, window, SurfaceGc(), rects, dstX, dstY) ||
      PutConvertedPixels(source.memory, window, SurfaceGc(), rects, dstX, dstY))
    return true;
  MergeIntoBands(rects, &X11().puts.bands);
  if (PixelsMatchScreen())
    PutRows(window, source, X11().puts.bands, dstX, dstY);
  else
    PutConvertedRows(window, source, X11().puts.bands, dstX, dstY);
  return true;
}

// Sorts by band, then by x, and sweeps each band from left to right. For example, 32 x 32 tiles at
// (0, 0), (40, 0) and (200, 8) share band 0, whose rows run from 0 to 40. The second starts within
// 32 + 16 and joins the first, the third does not, giving 72 x 40 at (0, 0) and 32 x 40 at (200,
// 0).
void MergeIntoBands(const std::vector<gdi::Rect>& rects, std::vector<gdi::Rect>* out) {
  out->clear();
  std::vector<gdi::Rect> sorted = rects;
  auto band = [](const gdi::Rect& r) { return r.y / kPutBandRows; };
  std::sort(sorted.begin(), sorted.end(), [&](const gdi::Rect& a, const gdi::Rect& b) {
    return band(a) != band(b) ? band(a) < band(b) : a.x < b.x;
  });
  for (std::size_t first = 0; first < sorted.size();) {
    std::size_t end = first;
    int top = sorted[first].y, bottom = top;
    while (end < sorted.size() && band(sorted[end]) == band(sorted[first])) {
      top = std::min(top, sorted[end].y);
      bottom = std::max(bottom, sorted[end].y + sorted[end].height);
      ++end;
    }
    int left = sorted[first].x, right = left + sorted[first].width;
    // Runs one step past the band's last rectangle so that the final run is pushed too.
    for (std::size_t i = first + 1; i <= end; ++i) {
      if (i < end && sorted[i].x <= right + kPutGap) {
        // A rectangle further right may still end before a wider earlier one, hence the maximum.
        right = std::max(right, sorted[i].x + sorted[i].width);
        continue;
      }
      out->push_back(gdi::Rect{left, top, right - left, bottom - top});
      if (i < end) left = sorted[i].x, right = left + sorted[i].width;
    }
    first = end;
  }
}

void FillPixels(::Window window, const gdi::Rect& rect, std::uint32_t pixel) {
  // The sizes become unsigned below, where a negative one would turn into a huge width or height.
  if (!window || rect.width <= 0 || rect.height <= 0) return;
  Display* dpy = Connection();
  GC gc = SurfaceGc();
  XSetForeground(dpy, gc, PixelOf(pixel & 0xFFFFFFu));
  XFillRectangle(dpy, window, gc, rect.x, rect.y, static_cast<unsigned>(rect.width),
                 static_cast<unsigned>(rect.height));
}

void ForgetShownPixels(const XEvent& event) {
  ::Window window = 0;
  switch (event.type) {
    case Expose:
      window = event.xexpose.window;
      break;
    case ConfigureNotify:
      // Structure events name two windows: `event`, where they were selected, and `window`, the
      // one that changed. The latter is wanted here.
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
      if (event.type >= LASTEvent) gdi::ForgetAllShownPixels();
      return;
  }
  if (window == Root())
    gdi::ForgetAllShownPixels();
  else
    gdi::ForgetShownPixels(window);
}

X11Surface::X11Surface(HWND hwnd, ::Window drawable) : hwnd_(hwnd), drawable_(drawable) {}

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
  // A window whose record has gone keeps the 0 x 0 set at the top.
  if (WindowRecord* w = FindWindow(hwnd_)) {
    RECT r = ClientRect(w);
    *width = r.right;
    *height = r.bottom;
  }
}

std::unique_ptr<gdi::BitmapMemory> X11Surface::AllocateBitmap(int width, int height) {
  if (!drawable_) return nullptr;
  return AllocateBitmapMemory(width, height);
}

bool X11Surface::Present(const gdi::BitmapPixels& source, const std::vector<gdi::Rect>& rects,
                         int dstX, int dstY) {
  return PresentPixels(drawable_, source, rects, dstX, dstY);
}

void X11Surface::FillRect(const gdi::Rect& rect, std::uint32_t pixel) {
  FillPixels(drawable_, rect, pixel);
}

}  // namespace kelvane::user::x11
