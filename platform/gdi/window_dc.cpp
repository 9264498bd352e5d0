// A DC that draws into a window through the window layer's WindowSurface.
//
// Fills go straight to the window, and a BitBlt from a memory DC is one
// PutPixels pointing into the source bitmap. Lines, ellipses, arcs, text and
// single pixels are drawn into a scratch image of the window's size (made on
// first need) and the rectangle they touched is shown with PutPixels. Once the
// scratch image exists, fills and copies are mirrored into it so that what it
// shows stays what the window shows.
#include <new>
#include <vector>

#include "platform/gdi/objects.h"
#include "platform/gdi/window_surface.h"

namespace kelvane::gdi {

namespace {

class WindowDcSurface final : public RasterSurface {
 public:
  explicit WindowDcSurface(WindowSurface* window) : window_(window) { reportTouched_ = true; }

  void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint32_t pixel) override {
    raster::Canvas bounds = WindowBounds();
    raster::Rect r = raster::ClipRect(bounds, x0, y0, x1, y1);
    if (r.Empty()) return;
    window_->FillRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, pixel);
    if (ScratchMatches(bounds)) raster::FillRect(Scratch(), r.x0, r.y0, r.x1, r.y1, pixel);
  }

  void CopyFrom(int x, int y, int w, int h, HBITMAP srcBitmap,
                const raster::Canvas& src, int sx, int sy) override {
    raster::Canvas bounds = WindowBounds();
    raster::ClipCopy(bounds.width, bounds.height, src.width, src.height, &x, &y,
                     &sx, &sy, &w, &h);
    if (w <= 0 || h <= 0 || src.pixels == nullptr) return;
    const std::uint32_t* first =
        src.pixels + static_cast<std::size_t>(sy) * static_cast<std::size_t>(src.stride) +
        static_cast<std::size_t>(sx);
    window_->PutPixels(srcBitmap, first, src.stride, x, y, w, h);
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
        } catch (const std::bad_alloc&) {
          scratch_.clear();
        }
      }
    }
    return Scratch();
  }

  void Touched(const raster::Rect& r) override {
    if (r.Empty() || scratch_.empty()) return;
    window_->PutPixels(nullptr,
                       scratch_.data() + static_cast<std::size_t>(r.y0) * width_ + r.x0,
                       width_, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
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
};

}  // namespace

std::unique_ptr<Surface> MakeWindowDcSurface(WindowSurface* window) {
  return std::make_unique<WindowDcSurface>(window);
}

}  // namespace kelvane::gdi
