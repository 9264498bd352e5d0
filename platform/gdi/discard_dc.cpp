#include "platform/gdi/discard_dc.h"

#include "platform/gdi/dc.h"

namespace kelvane::gdi {

namespace {

// Takes every operation and draws nothing.
class DiscardSurface final : public Surface {
 public:
  void Selected(const char*, HGDIOBJ) override {}
  void MoveTo(int, int) override {}
  void LineTo(const Paint&, int, int) override {}
  void Ellipse(const Paint&, int, int, int, int) override {}
  void Arc(const Paint&, int, int, int, int, int, int, int, int) override {}
  bool TextOut(int, int, const char*, int) override { return true; }
  bool PatBlt(const Paint&, int, int, int, int, DWORD) override { return true; }
  void Fill(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::uint32_t) override {}
  bool SetPixel(int, int, std::uint32_t) override { return true; }
  void CopyFrom(int, int, int, int, BitmapData*, const raster::Canvas&, int, int) override {}
  bool Pixels(raster::Canvas*) override { return false; }
};

}  // namespace

HDC CreateDiscardingDC() {
  // Like a window DC it holds no bitmap, so every call goes to its surface.
  HDC h = NewDc(true, nullptr);
  if (Object* o = Find(h, Kind::kDc)) o->dc->surface = std::make_unique<DiscardSurface>();
  return h;
}

}  // namespace kelvane::gdi
