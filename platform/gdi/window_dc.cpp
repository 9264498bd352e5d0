// A DC that draws into a window through the window layer's WindowSurface.
//
// Fills go straight to the window, and a BitBlt from a memory DC is one
// Present of the source bitmap's pixels, with the rectangles that can differ
// from what the window shows (changed_tiles.h). Lines, ellipses, arcs, text
// and single pixels are drawn into a scratch bitmap of the window's size
// (made on first need) and the rectangle they touched is presented from it.
// Once the scratch bitmap exists, fills and copies are mirrored into it so
// that what it holds stays what the window shows.
#include <algorithm>
#include <new>
#include <vector>

#include "platform/gdi/changed_tiles.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/window_surface.h"

namespace kelvane::gdi {

namespace {

// [x0, x1) x [y0, y1) clipped to `r`.
Rect Intersect(const Rect& r, std::int64_t x0, std::int64_t y0, std::int64_t x1,
               std::int64_t y1) {
  const std::int64_t left = std::max<std::int64_t>(x0, r.x);
  const std::int64_t top = std::max<std::int64_t>(y0, r.y);
  const std::int64_t right = std::min<std::int64_t>(x1, std::int64_t{r.x} + r.width);
  const std::int64_t bottom = std::min<std::int64_t>(y1, std::int64_t{r.y} + r.height);
  if (right <= left || bottom <= top) return Rect{};
  return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top)};
}

bool Empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

class WindowDcSurface final : public RasterSurface {
 public:
  explicit WindowDcSurface(WindowSurface* window) : window_(window) { reportTouched_ = true; }

  void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint32_t pixel) override {
    raster::Canvas bounds = WindowBounds();
    const raster::Rect r = raster::ClipRect(bounds, x0, y0, x1, y1);
    if (r.Empty()) return;
    const Rect shown = Intersect(Drawable(bounds), r.x0, r.y0, r.x1, r.y1);
    if (!Empty(shown)) {
      window_->FillRect(shown, pixel);
      ForgetShownPixels(window_->WindowId());
    }
    if (ScratchMatches(bounds)) raster::FillRect(Scratch(), r.x0, r.y0, r.x1, r.y1, pixel);
  }

  void CopyFrom(int x, int y, int w, int h, BitmapData* srcBitmap, const raster::Canvas& src,
                int sx, int sy) override {
    raster::Canvas bounds = WindowBounds();
    raster::ClipCopy(bounds.width, bounds.height, src.width, src.height, &x, &y, &sx, &sy, &w,
                     &h);
    if (w <= 0 || h <= 0 || src.pixels == nullptr || srcBitmap == nullptr) return;
    // The part of the source to show, in its coordinates: what the paint
    // clip leaves of it.
    const int dx = x - sx, dy = y - sy;
    const Rect drawable = Drawable(bounds);
    const Rect area = Intersect(Rect{drawable.x - dx, drawable.y - dy, drawable.width,
                                     drawable.height},
                                sx, sy, std::int64_t{sx} + w, std::int64_t{sy} + h);
    if (!Empty(area)) {
      const BitmapPixels pixels = srcBitmap->PixelsToPresent();
      const bool complete = area.width == w && area.height == h;
      RectanglesToPresent(window_->WindowId(), *srcBitmap, area, dx, dy, complete, &rects_);
      if (!window_->Present(pixels, rects_, dx, dy)) ForgetShownPixels(window_->WindowId());
    }
    if (ScratchMatches(bounds)) raster::CopyRect(Scratch(), x, y, w, h, src, sx, sy);
  }

  bool Pixels(raster::Canvas*) override { return false; }

 protected:
  raster::Canvas Target() override {
    raster::Canvas bounds = WindowBounds();
    if (!ScratchMatches(bounds)) {
      scratch_.clear();
      width_ = height_ = 0;
      if (bounds.width > 0 && bounds.height > 0) {
        try {
          scratch_.assign(static_cast<std::size_t>(bounds.width) *
                              static_cast<std::size_t>(bounds.height),
                          0u);
          width_ = bounds.width;
          height_ = bounds.height;
          serial_ = NewSerial();
        } catch (const std::bad_alloc&) {
          scratch_.clear();
        }
      }
    }
    return Scratch();
  }

  void Touched(const raster::Rect& r) override {
    if (r.Empty() || scratch_.empty()) return;
    const Rect shown = Intersect(Drawable(WindowBounds()), r.x0, r.y0, r.x1, r.y1);
    if (Empty(shown)) return;
    rects_.assign(1, shown);
    window_->Present(BitmapPixels{scratch_.data(), width_, height_, width_, nullptr, serial_},
                     rects_, 0, 0);
    ForgetShownPixels(window_->WindowId());
  }

 private:
  // A canvas with the window's size and no pixels: for clipping only.
  raster::Canvas WindowBounds() {
    raster::Canvas c;
    int w = 0, h = 0;
    window_->GetSize(&w, &h);
    c.width = w > 0 ? w : 0;
    c.height = h > 0 ? h : 0;
    c.stride = c.width;
    return c;
  }
  // What drawing may change of the window: all of it, or its paint clip.
  Rect Drawable(const raster::Canvas& bounds) {
    const Rect all{0, 0, bounds.width, bounds.height};
    Rect clip;
    if (!window_->GetClip(&clip)) return all;
    return Intersect(all, clip.x, clip.y, std::int64_t{clip.x} + clip.width,
                     std::int64_t{clip.y} + clip.height);
  }
  bool ScratchMatches(const raster::Canvas& bounds) const {
    return !scratch_.empty() && width_ == bounds.width && height_ == bounds.height;
  }
  raster::Canvas Scratch() {
    raster::Canvas c;
    if (scratch_.empty()) return c;
    c.pixels = scratch_.data();
    c.width = width_;
    c.height = height_;
    c.stride = width_;
    return c;
  }

  WindowSurface* window_;
  std::vector<std::uint32_t> scratch_;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t serial_ = 0;  // of the scratch bitmap
  std::vector<Rect> rects_;   // what one Present shows
};

}  // namespace

std::unique_ptr<Surface> MakeWindowDcSurface(WindowSurface* window) {
  return std::make_unique<WindowDcSurface>(window);
}

}  // namespace kelvane::gdi
