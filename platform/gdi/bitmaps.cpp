// The GDI entry points that make bitmaps, and the views of their pixels.
#include <cstdint>
#include <new>

#include "platform/gdi/changed_tiles.h"
#include "platform/gdi/dc.h"
#include "platform/gdi_debug.h"
#include "platform/win32.h"

namespace kelvane::gdi {

namespace {

// The largest bitmap CreateCompatibleBitmap makes: a side up to what X
// allows a drawable, an area up to 2^28 pixels (1 GiB of 32-bit pixels).
constexpr int kMaxBitmapSide = 32767;
constexpr std::int64_t kMaxBitmapArea = std::int64_t{1} << 28;

bool AllowedSize(int cx, int cy) {
  return cx >= 0 && cy >= 0 && cx <= kMaxBitmapSide && cy <= kMaxBitmapSide &&
         std::int64_t{cx} * cy <= kMaxBitmapArea;
}

// A new bitmap of cx x cy (sizes checked by the caller), all black; in
// memory the display reads from when `window` can give it.
HBITMAP NewBitmap(int cx, int cy, bool monochrome, WindowSurface* window) {
  auto data = std::unique_ptr<BitmapData>(new (std::nothrow) BitmapData);
  if (!data) return nullptr;
  data->monochrome = monochrome;
  if (window != nullptr && !monochrome) data->shared = window->AllocateBitmap(cx, cy);
  if (data->shared) {
    data->pixels = data->shared->pixels;
  } else {
    try {
      data->own.assign(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy), 0u);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    data->pixels = data->own.data();
  }
  data->width = cx;
  data->height = cy;
  data->untouched = data->shared ? data->shared->startsZero : true;  // own memory is zeroed
  data->serial = NewSerial();
  if (!data->tiles.Assign(cx, cy)) return nullptr;
  data->UpdateCanvas();
  Object* o = nullptr;
  HBITMAP h = static_cast<HBITMAP>(Create(Kind::kBitmap, &o));
  if (h == nullptr) return nullptr;
  o->bitmap = std::move(data);
  return h;
}

}  // namespace

bool GetBitmapPixels(HBITMAP bitmap, PixelView* view) {
  Object* o = Find(bitmap, Kind::kBitmap);
  if (o == nullptr || view == nullptr) return false;
  // The caller may write through the view, unseen.
  StopTracking(*o->bitmap);
  raster::Canvas c = CanvasOf(*o->bitmap);
  *view = PixelView{c.pixels, c.width, c.height, c.stride};
  return true;
}

bool GetDCPixels(HDC hdc, PixelView* view) {
  Object* o = Find(hdc, Kind::kDc);
  if (o == nullptr || view == nullptr || o->dc->window) return false;
  return GetBitmapPixels(static_cast<HBITMAP>(o->dc->bitmap), view);
}

bool IsSharedWithDisplay(HBITMAP bitmap) {
  Object* o = Find(bitmap, Kind::kBitmap);
  return o != nullptr && o->bitmap->shared && o->bitmap->shared->sharedWithDisplay;
}

}  // namespace kelvane::gdi

using namespace kelvane::gdi;

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  DcData* from = nullptr;
  if (hdc != nullptr && (from = UseDc(hdc)) == nullptr) return nullptr;
  if (!AllowedSize(cx, cy)) return nullptr;
  // A memory DC gives the format of the bitmap it holds: a new one's is
  // monochrome. A zero side gives a 1x1 monochrome bitmap.
  bool monochrome = from != nullptr && !from->window && IsMonochrome(from->bitmapData);
  if (cx == 0 || cy == 0) {
    cx = cy = 1;
    monochrome = true;
  }
  return NewBitmap(cx, cy, monochrome, from != nullptr ? from->windowSurface : nullptr);
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD) {
  if (ppvBits != nullptr) *ppvBits = nullptr;
  if (hdc != nullptr && UseDc(hdc) == nullptr) return nullptr;
  const BITMAPINFOHEADER* h = pbmi != nullptr ? &pbmi->bmiHeader : nullptr;
  // Top-down 32-bit pixels in the layer's memory, the one kind there is.
  if (h == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr ||
      h->biSize < sizeof(BITMAPINFOHEADER) || h->biPlanes != 1 || h->biBitCount != 32 ||
      h->biCompression != BI_RGB || h->biWidth <= 0 || h->biHeight >= 0 ||
      h->biHeight == INT32_MIN || !AllowedSize(h->biWidth, -h->biHeight)) {
    CountMisuse();
    return nullptr;
  }
  HBITMAP bitmap = NewBitmap(h->biWidth, -h->biHeight, false, nullptr);
  Object* o = Find(bitmap, Kind::kBitmap);
  if (o == nullptr) return nullptr;
  // The caller may read and write the pixels, unseen: every fill of this
  // bitmap writes all of it, and the pixels are as drawn at every moment.
  BitmapData& b = *o->bitmap;
  b.untouched = false;
  StopTracking(b);
  if (ppvBits != nullptr) *ppvBits = b.pixels;
  return bitmap;
}
