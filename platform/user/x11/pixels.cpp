#include "platform/user/x11/pixels.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user/x11/connection_state.h"
#include "platform/user/x11/shm.h"
#include "platform/user/x11/surface.h"

namespace kelvane::user::x11 {

namespace {

void ReleaseAtExit() { ReleaseColours(); }

unsigned long AllocateColour(unsigned int rgb) {
  Display* dpy = Connection();
  const Colormap colormap = DefaultColormap(dpy, ScreenNumber());
  if (X11Connection().colours.display != dpy || X11Connection().colours.colormap != colormap) {
    ReleaseColours();
    X11Connection().colours.display = dpy;
    X11Connection().colours.colormap = colormap;
  }
  for (const AllocatedColour& a : X11Connection().colours.colours)
    if (a.rgb == rgb) return a.pixel;
  XColor c{};
  c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
  c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  AllocatedColour a{rgb, 0, false};
  if (XAllocColor(dpy, colormap, &c)) {
    a.pixel = c.pixel;
    a.owned = true;
  } else {
    // A full colormap: the nearer of black and white, remembered as well so
    // it is not asked for again.
    a.pixel = (rgb & 0x808080) ? WhitePixel(dpy, ScreenNumber()) : BlackPixel(dpy, ScreenNumber());
  }
  X11Connection().colours.colours.push_back(a);
  // Registered once for the process, whatever the connections.
  static bool exitHandler = false;
  if (!exitHandler) {
    exitHandler = true;
    std::atexit(ReleaseAtExit);
  }
  return a.pixel;
}

// Where one 8-bit channel of 0x00RRGGBB goes in a TrueColor pixel: shifted
// down by `right` (the bits the mask cannot hold dropped), masked to `bits`
// bits, shifted up by `left`.
struct Channel {
  int right = 0;
  std::uint32_t mask = 0;
  int left = 0;
};

Channel ChannelOf(unsigned long mask, int offset) {
  Channel ch;
  if (mask == 0) return ch;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  int bits = 0;
  while (shift + bits < 64 && ((mask >> (shift + bits)) & 1)) ++bits;
  if (bits >= 8) {
    ch.right = offset;
    ch.mask = 0xFF;
    ch.left = shift + bits - 8;
  } else {
    ch.right = offset + 8 - bits;
    ch.mask = (1u << bits) - 1;
    ch.left = shift;
  }
  return ch;
}

struct TrueColour {
  Channel red, green, blue;
  std::uint32_t Map(std::uint32_t p) const {
    return (((p >> red.right) & red.mask) << red.left) |
           (((p >> green.right) & green.mask) << green.left) |
           (((p >> blue.right) & blue.mask) << blue.left);
  }
};

bool IsTrueColour(const Visual* v) { return v->c_class == TrueColor || v->c_class == DirectColor; }

TrueColour TrueColourOf(const Visual* v) {
  return TrueColour{ChannelOf(v->red_mask, 16), ChannelOf(v->green_mask, 8),
                    ChannelOf(v->blue_mask, 0)};
}

bool HostIsLsbFirst() {
  const std::uint32_t probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

// One row of TrueColor pixels stored as T in host order: shifts and masks
// only, no call per pixel.
template <typename T>
void TrueColourRow(const TrueColour& tc, const std::uint32_t* src, T* out, int w) {
  for (int x = 0; x < w; ++x) out[x] = static_cast<T>(tc.Map(src[x]));
}

// A row on a screen with a colormap: runs of one colour are the rule.
template <typename T>
void ColourmapRow(const std::uint32_t* src, T* out, int w, std::uint32_t* lastRgb,
                  unsigned long* lastPixel) {
  for (int x = 0; x < w; ++x) {
    const std::uint32_t rgb = src[x] & 0xFFFFFFu;
    if (rgb != *lastRgb) {
      *lastRgb = rgb;
      *lastPixel = AllocateColour(rgb);
    }
    out[x] = static_cast<T>(*lastPixel);
  }
}

template <typename T>
void ConvertTyped(XImage* image, int x, int y, const std::uint32_t* src, int srcStride, int w,
                  int h) {
  const bool trueColour = IsTrueColour(ScreenVisual());
  const TrueColour tc = trueColour ? TrueColourOf(ScreenVisual()) : TrueColour{};
  std::uint32_t lastRgb = 0xFFFFFFFFu;
  unsigned long lastPixel = 0;
  for (int row = 0; row < h; ++row) {
    const std::uint32_t* line = src + static_cast<std::ptrdiff_t>(row) * srcStride;
    T* out = reinterpret_cast<T*>(image->data + static_cast<std::ptrdiff_t>(y + row) *
                                                    image->bytes_per_line) +
             x;
    if (trueColour)
      TrueColourRow(tc, line, out, w);
    else
      ColourmapRow(line, out, w, &lastRgb, &lastPixel);
  }
}

}  // namespace

unsigned long PixelOf(unsigned int rgb) {
  Visual* v = ScreenVisual();
  if (!IsTrueColour(v)) return AllocateColour(rgb & 0xFFFFFFu);
  return TrueColourOf(v).Map(rgb);
}

void ConvertPixels(XImage* image, int x, int y, const std::uint32_t* src, int srcStride, int w,
                   int h) {
  // Whole units in host order are written directly; anything else (other
  // byte orders, 24-bit or sub-byte pixels) through XPutPixel.
  const bool hostOrder = image->byte_order == (HostIsLsbFirst() ? LSBFirst : MSBFirst);
  if (image->bits_per_pixel == 8)
    return ConvertTyped<std::uint8_t>(image, x, y, src, srcStride, w, h);
  if (hostOrder && image->bits_per_pixel == 16)
    return ConvertTyped<std::uint16_t>(image, x, y, src, srcStride, w, h);
  if (hostOrder && image->bits_per_pixel == 32)
    return ConvertTyped<std::uint32_t>(image, x, y, src, srcStride, w, h);
  std::uint32_t lastRgb = 0xFFFFFFFFu;
  unsigned long lastPixel = 0;
  for (int row = 0; row < h; ++row) {
    const std::uint32_t* line = src + static_cast<std::ptrdiff_t>(row) * srcStride;
    for (int col = 0; col < w; ++col) {
      const std::uint32_t rgb = line[col] & 0xFFFFFFu;
      if (rgb != lastRgb) {
        lastRgb = rgb;
        lastPixel = PixelOf(rgb);
      }
      XPutPixel(image, x + col, y + row, lastPixel);
    }
  }
}

namespace {

class ConvertingBitmap final : public gdi::BitmapMemory {
 public:
  ~ConvertingBitmap() override {
    if (image_ && !shared_) {
      image_->data = nullptr;  // converted_, a member
      XDestroyImage(image_);
    }
  }

  bool Create(int width, int height) {
    Display* dpy = Connection();
    width_ = width;
    height_ = height;
    try {
      own_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    } catch (const std::bad_alloc&) {
      return false;
    }
    pixels = own_.data();
    startsZero = true;
    // The converted picture in memory shared with the server when it can be,
    // else in ours.
    shared_ = SharedImage::Create(width, height, false);
    if (shared_) {
      image_ = shared_->image();
      relays_ = std::make_unique<RelaySet>(width, height, false);
      return true;
    }
    image_ = XCreateImage(dpy, ScreenVisual(), static_cast<unsigned>(ScreenDepth()), ZPixmap, 0,
                          nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          BitmapPad(dpy), 0);
    if (!image_) return false;
    try {
      converted_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                        static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
      return false;
    }
    image_->data = converted_.data();
    return true;
  }

  void Settle() override { busy = false; }  // the server reads only the converted copy

  // Brings the converted picture up to date with the bitmap in `rects`
  // (all of it after a put to another window), then shows them (bitmap
  // coordinates) moved by (dx, dy).
  void Put(::Window drawable, GC gc, const std::vector<gdi::Rect>& rects, int dx, int dy) {
    if (rects.empty()) return;
    // The server has read the last put from the converted picture (over a
    // slow link, puts go through relays and it never waits).
    if (shared_) {
      if (relays_->active())
        shared_->Settle();
      else
        relays_->Settle(shared_.get());
    }
    if (drawable == lastDrawable_) {
      for (const gdi::Rect& r : rects)
        ConvertPixels(image_, r.x, r.y, pixels + static_cast<std::ptrdiff_t>(r.y) * width_ + r.x,
                      width_, r.width, r.height);
    } else {
      ConvertPixels(image_, 0, 0, pixels, width_, width_, height_);
      lastDrawable_ = drawable;
    }
    if (shared_ && shared_->Attached()) {
      if (relays_->active()) {
        if (SharedImage* relay = relays_->Free()) {
          relays_->CopyTo(relay, shared_->data(), rects);
          if (relay->Put(drawable, gc, rects, dx, dy)) return;
        }
      }
      if (shared_->Put(drawable, gc, rects, dx, dy)) return;
    }
    MergeIntoBands(rects, &bands_);
    for (const gdi::Rect& r : bands_)
      XPutImage(Connection(), drawable, gc, image_, r.x, r.y, r.x + dx, r.y + dy,
                static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
  }

 private:
  int width_ = 0;
  int height_ = 0;
  XImage* image_ = nullptr;
  std::unique_ptr<SharedImage> shared_;
  std::unique_ptr<RelaySet> relays_;  // with shared_
  std::vector<std::uint32_t> own_;
  std::vector<char> converted_;
  ::Window lastDrawable_ = 0;  // where the last put went
  std::vector<gdi::Rect> bands_;  // what one XPutImage fallback sends
};

}  // namespace

std::unique_ptr<gdi::BitmapMemory> AllocateConvertingBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto memory = std::make_unique<ConvertingBitmap>();
  if (!memory->Create(width, height)) return nullptr;
  return memory;
}

bool PutConvertedPixels(gdi::BitmapMemory* memory, ::Window drawable, GC gc,
                        const std::vector<gdi::Rect>& rects, int dx, int dy) {
  auto* converting = dynamic_cast<ConvertingBitmap*>(memory);
  if (converting == nullptr) return false;
  converting->Put(drawable, gc, rects, dx, dy);
  return true;
}

void ReleaseColours() {
  std::vector<unsigned long> cells;
  for (const AllocatedColour& a : X11Connection().colours.colours)
    if (a.owned) cells.push_back(a.pixel);
  // Only on the connection they came from, while it is open.
  if (!cells.empty() && X11Connection().colours.display != nullptr && ConnectionIfOpen() == X11Connection().colours.display) {
    XFreeColors(X11Connection().colours.display, X11Connection().colours.colormap, cells.data(), static_cast<int>(cells.size()),
                0);
    XFlush(X11Connection().colours.display);
  }
  X11Connection().colours.colours.clear();
  X11Connection().colours.display = nullptr;
  X11Connection().colours.colormap = 0;
}

}  // namespace kelvane::user::x11
