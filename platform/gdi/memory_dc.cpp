// What a memory DC draws into: the bitmap selected into it.
#include "platform/gdi/changed_tiles.h"
#include "platform/gdi/dc.h"

namespace kelvane::gdi {

namespace {

class MemorySurface final : public RasterSurface {
 public:
  explicit MemorySurface(DcData* dc) : dc_(dc) {}
  bool Pixels(raster::Canvas* canvas) override {
    *canvas = Target();
    return canvas->pixels != nullptr;
  }

  bool Monochrome() override { return IsMonochrome(dc_->bitmapData); }

  // A fill of the whole bitmap writes only what can differ from it.
  void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint32_t pixel) override {
    BitmapData* b = dc_->bitmapData;
    if (b != nullptr && b->tiles.tracked && x0 <= 0 && y0 <= 0 && x1 >= b->width &&
        y1 >= b->height) {
      FillWholeBitmap(*b, pixel);
      return;
    }
    RasterSurface::Fill(x0, y0, x1, y1, pixel);
  }

 protected:
  raster::Canvas Target() override {
    return dc_->bitmapData != nullptr ? CanvasOf(*dc_->bitmapData) : raster::Canvas{};
  }

 private:
  DcData* dc_;
};

}  // namespace

std::unique_ptr<Surface> MakeMemoryDcSurface(DcData* dc) {
  return std::make_unique<MemorySurface>(dc);
}

}  // namespace kelvane::gdi
