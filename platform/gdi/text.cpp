#include "platform/gdi/text.h"

namespace kelvane::gdi::text {

raster::Rect Draw(const raster::Canvas& canvas, int x, int y, const char* bytes,
                  int length) {
  if (bytes == nullptr || length <= 0 || length > kMaxBytes) return raster::Rect{};
  std::int64_t x1 = static_cast<std::int64_t>(x) + 8 * static_cast<std::int64_t>(length);
  std::int64_t y1 = static_cast<std::int64_t>(y) + 16;
  raster::FillRect(canvas, x, y, x1, y1, 0xFFFFFF);
  return raster::ClipRect(canvas, x, y, x1, y1);
}

}  // namespace kelvane::gdi::text
