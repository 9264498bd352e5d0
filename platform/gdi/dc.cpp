// The GDI entry points: objects, device contexts and drawing calls.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "platform/gdi/discard_dc.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/window_surface.h"
#include "platform/gdi_debug.h"
#include "platform/win32.h"

namespace kelvane::gdi {

namespace {

// The largest bitmap CreateCompatibleBitmap makes: a side up to what X
// allows a drawable, an area up to 2^28 pixels (1 GiB of 32-bit pixels).
constexpr int kMaxBitmapSide = 32767;
constexpr std::int64_t kMaxBitmapArea = std::int64_t{1} << 28;

// The two pixels of a monochrome bitmap.
constexpr std::uint32_t kMonoBlack = 0x000000;
constexpr std::uint32_t kMonoWhite = 0xFFFFFF;

bool IsMonochrome(const BitmapData* b) { return b != nullptr && b->monochrome; }

// A pen on a monochrome bitmap: white only in the DC's background colour.
std::uint32_t MonoPen(std::uint32_t pixel) { return pixel == kMonoWhite ? kMonoWhite : kMonoBlack; }

// SetPixel on a monochrome bitmap: the nearer of black and white (nearer by
// distance in RGB, which is the sum of the components against half their
// range).
std::uint32_t MonoNearest(std::uint32_t pixel) {
  unsigned sum = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
  return sum * 2 > 3 * 255 ? kMonoWhite : kMonoBlack;
}

// A memory DC's surface: its currently selected bitmap.
class MemorySurface final : public RasterSurface {
 public:
  explicit MemorySurface(DcData* dc) : dc_(dc) {}
  bool Pixels(raster::Canvas* canvas) override {
    *canvas = Target();
    return canvas->pixels != nullptr;
  }

  bool Monochrome() override { return IsMonochrome(dc_->bitmapData); }

  // A fill of the whole bitmap repaints only what was drawn since the last
  // such fill, when that one had the same colour.
  void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint32_t pixel) override {
    BitmapData* b = dc_->bitmapData;
    if (b != nullptr && !b->exposed && x0 <= 0 && y0 <= 0 && x1 >= b->width &&
        y1 >= b->height) {
      if (b->untouched) {
        b->untouchedColor = pixel;
        b->clean = true;  // nothing is marked while untouched
        b->cleanColor = pixel;
        return;
      }
      raster::Canvas c = CanvasOf(*b);
      if (b->clean && b->cleanColor == pixel) {
        raster::FillMarked(c, pixel);
      } else {
        raster::FillAll(c, pixel);
        std::fill(b->dirty.begin(), b->dirty.end(), std::uint8_t{0});
      }
      b->clean = true;
      b->cleanColor = pixel;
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
  void CopyFrom(int, int, int, int, HBITMAP, const raster::Canvas&, int, int) override {}
  bool Pixels(raster::Canvas*) override { return false; }
};

Surface& Active(DcData& dc) { return dc.trace ? *dc.trace : *dc.surface; }

DcData* UseDc(HDC hdc) {
  Object* o = Use(hdc, Kind::kDc);
  return o != nullptr ? o->dc.get() : nullptr;
}

// The bitmap a DC draws straight into, skipping its surface (DcData::direct).
BitmapData* Direct(const DcData& dc) { return dc.direct; }

Paint PaintOf(const DcData& dc) {
  Paint p = dc.paint;
  p.posX = dc.posX;
  p.posY = dc.posY;
  return p;
}

// The ways of MoveToEx and LineTo that the frame seldom takes (see LineTo).
[[gnu::noinline]] BOOL Misused() {
  CountMisuse();
  return FALSE;
}

[[gnu::noinline]] BOOL MoveToThrough(DcData& dc, int x, int y, LPPOINT lppt) {
  if (lppt != nullptr) {
    lppt->x = dc.posX;
    lppt->y = dc.posY;
  }
  if (!Direct(dc)) Active(dc).MoveTo(x, y);
  dc.posX = x;
  dc.posY = y;
  return TRUE;
}

[[gnu::noinline]] BOOL LineToThrough(DcData& dc, int x, int y) {
  Active(dc).LineTo(PaintOf(dc), x, y);
  dc.posX = x;
  dc.posY = y;
  return TRUE;
}

[[gnu::noinline]] BOOL LineInto(BitmapData& b, int x0, int y0, int x1, int y1,
                                std::uint32_t pen) {
  raster::Line(CanvasOf(b), x0, y0, x1, y1, pen);
  return TRUE;
}

// Brings dc.paint up to date with the selected pen, brush and bitmap.
void ResolvePaint(DcData& dc) {
  Paint p;
  if (Object* pen = Find(dc.pen, Kind::kPen)) {
    p.pen = PixelFromColorref(pen->color);
    p.hasPen = !pen->null;
  }
  if (Object* brush = Find(dc.brush, Kind::kBrush)) {
    p.brush = PixelFromColorref(brush->color);
    p.hasBrush = !brush->null;
  }
  if (!dc.window && IsMonochrome(dc.bitmapData)) {
    p.pen = MonoPen(p.pen);
    p.brushDithered = p.brush != kMonoBlack && p.brush != kMonoWhite;
  }
  dc.paint = p;
}

// A fill or an ellipse's inside in a brush that a monochrome bitmap cannot
// show without dithering: refused.
bool RefusesBrush(const DcData& dc) {
  if (!dc.paint.hasBrush || !dc.paint.brushDithered) return false;
  CountMisuse();
  return true;
}

void Retain(HGDIOBJ h) {
  if (Object* o = Find(h)) ++o->selections;
}
void Release(HGDIOBJ h) {
  if (Object* o = Find(h))
    if (o->selections > 0) --o->selections;
}

HDC NewDc(bool window, WindowSurface* ws) {
  Object* o = nullptr;
  HDC h = static_cast<HDC>(Create(Kind::kDc, &o));
  if (h == nullptr) return nullptr;
  o->dc = std::make_unique<DcData>();
  DcData& dc = *o->dc;
  dc.window = window;
  dc.pen = Stock(BLACK_PEN);
  dc.brush = Stock(WHITE_BRUSH);
  Retain(dc.pen);
  Retain(dc.brush);
  ResolvePaint(dc);
  if (window) {
    dc.windowSurface = ws;
    dc.surface = MakeWindowDcSurface(ws);
  } else {
    dc.bitmap = DefaultBitmap();
    if (Object* b = Find(dc.bitmap, Kind::kBitmap)) dc.bitmapData = b->bitmap.get();
    dc.surface = std::make_unique<MemorySurface>(&dc);
  }
  dc.UpdateDirect();
  return h;
}

HGDIOBJ NewPenOrBrush(Kind k, COLORREF color) {
  Object* o = nullptr;
  HGDIOBJ h = Create(k, &o);
  if (h == nullptr) return nullptr;
  o->color = color & 0xFFFFFFu;
  return h;
}

std::string HexColor(const char* prefix, COLORREF c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s0x%06X", prefix,
                static_cast<unsigned>(c & 0xFFFFFFu));
  return buf;
}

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
  static std::uint64_t serials = 0;
  data->serial = ++serials;
  try {
    data->dirty.assign(static_cast<std::size_t>(data->TilesX()) *
                           static_cast<std::size_t>(data->TilesY()),
                       0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  data->UpdateCanvas();
  Object* o = nullptr;
  HBITMAP h = static_cast<HBITMAP>(Create(Kind::kBitmap, &o));
  if (h == nullptr) return nullptr;
  o->bitmap = std::move(data);
  return h;
}

}  // namespace

HDC CreateWindowDC(WindowSurface* surface) {
  if (surface == nullptr) return nullptr;
  return NewDc(true, surface);
}

BitmapMemory* MemoryOfBitmap(HBITMAP bitmap) {
  Object* o = Find(bitmap, Kind::kBitmap);
  if (o == nullptr) return nullptr;
  if (o->bitmap->untouched) o->bitmap->Touch();  // the display reads it
  return o->bitmap->shared.get();
}

bool GetCleanTiles(HBITMAP bitmap, CleanTiles* tiles) {
  Object* o = Find(bitmap, Kind::kBitmap);
  if (o == nullptr || tiles == nullptr) return false;
  BitmapData& b = *o->bitmap;
  if (!b.clean || b.exposed || b.dirty.empty()) return false;
  if (b.untouched) b.Touch();  // its pixels are read
  tiles->marks = b.dirty.data();
  tiles->tilesX = b.TilesX();
  tiles->tilesY = b.TilesY();
  tiles->tileSize = raster::kTileSize;
  tiles->cleanColor = b.cleanColor;
  tiles->serial = b.serial;
  tiles->pixels = b.pixels;
  tiles->width = b.width;
  tiles->height = b.height;
  return true;
}

HDC CreateDiscardingDC() {
  // Like a window DC it holds no bitmap, so every call goes to its surface.
  HDC h = NewDc(true, nullptr);
  if (Object* o = Find(h, Kind::kDc)) o->dc->surface = std::make_unique<DiscardSurface>();
  return h;
}

ObjectCounts GetObjectCounts() {
  ObjectCounts c;
  c.dcs = LiveCount(Kind::kDc);
  c.pens = LiveCount(Kind::kPen);
  c.brushes = LiveCount(Kind::kBrush);
  c.bitmaps = LiveCount(Kind::kBitmap);
  c.misuses = MisuseCount();
  return c;
}

bool GetBitmapPixels(HBITMAP bitmap, PixelView* view) {
  Object* o = Find(bitmap, Kind::kBitmap);
  if (o == nullptr || view == nullptr) return false;
  // The caller may write through the view, unseen: from now on every fill of
  // this bitmap writes all of it.
  o->bitmap->exposed = true;
  o->bitmap->clean = false;
  o->bitmap->UpdateCanvas();
  raster::Canvas c = CanvasOf(*o->bitmap);
  *view = PixelView{c.pixels, c.width, c.height, c.stride};
  return true;
}

bool GetDCPixels(HDC hdc, PixelView* view) {
  Object* o = Find(hdc, Kind::kDc);
  if (o == nullptr || view == nullptr || o->dc->window) return false;
  return GetBitmapPixels(static_cast<HBITMAP>(o->dc->bitmap), view);
}

}  // namespace kelvane::gdi

using namespace kelvane::gdi;

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (hdc != nullptr && UseDc(hdc) == nullptr) return nullptr;
  return NewDc(false, nullptr);
}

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
  b.exposed = true;
  b.clean = false;
  b.UpdateCanvas();
  if (ppvBits != nullptr) *ppvBits = b.pixels;
  return bitmap;
}

BOOL WINAPI DeleteDC(HDC hdc) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return FALSE;
  Release(dc->pen);
  Release(dc->brush);
  if (Object* b = Find(dc->bitmap, Kind::kBitmap))
    if (b->bitmap->selectedIn == hdc) b->bitmap->selectedIn = nullptr;
  Destroy(hdc);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return nullptr;
  Object* o = Find(h);
  if (o == nullptr) {
    CountMisuse();
    return nullptr;
  }
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::kPen:
      slot = &dc->pen;
      break;
    case Kind::kBrush:
      slot = &dc->brush;
      break;
    case Kind::kBitmap: {
      if (dc->window) return nullptr;  // only memory DCs hold bitmaps
      BitmapData& b = *o->bitmap;
      if (!o->stock && b.selectedIn != nullptr && b.selectedIn != hdc) {
        CountMisuse();  // a bitmap lives in one DC at a time
        return nullptr;
      }
      Active(*dc).Selected("bitmap", h);
      HGDIOBJ old = dc->bitmap;
      if (Object* ob = Find(old, Kind::kBitmap))
        if (ob->bitmap->selectedIn == hdc) ob->bitmap->selectedIn = nullptr;
      if (!o->stock) b.selectedIn = hdc;
      dc->bitmap = h;
      dc->bitmapData = &b;
      dc->UpdateDirect();
      ResolvePaint(*dc);  // a monochrome bitmap maps the colours
      return old;
    }
    default:
      CountMisuse();
      return nullptr;
  }
  Active(*dc).Selected(o->kind == Kind::kPen ? "pen" : "brush", h);
  HGDIOBJ old = *slot;
  Retain(h);
  Release(old);
  *slot = h;
  ResolvePaint(*dc);
  return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  Object* o = Find(ho);
  if (o == nullptr || o->kind == Kind::kDc) {
    CountMisuse();
    return FALSE;
  }
  if (AnyTrace()) RecordEverywhere("DeleteObject " + DescribeObject(ho));
  bool selected = o->selections > 0 ||
                  (o->kind == Kind::kBitmap && o->bitmap->selectedIn != nullptr);
  if (o->stock || selected) {
    CountMisuse();
    return FALSE;
  }
  Destroy(ho);
  return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int i) { return Stock(i); }

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  // Every pen draws solid and one pixel wide (width 0 means one pixel too):
  // any other pen is refused rather than drawn as something else.
  if (iStyle != PS_SOLID || (cWidth != 0 && cWidth != 1)) {
    CountMisuse();
    return nullptr;
  }
  HPEN h = static_cast<HPEN>(NewPenOrBrush(Kind::kPen, color));
  if (h != nullptr && AnyTrace()) RecordEverywhere(HexColor("CreatePen ", color));
  return h;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(NewPenOrBrush(Kind::kBrush, color));
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  Object* o = Find(hdc, Kind::kDc);
  if (o == nullptr) return Misused();
  DcData& dc = *o->dc;
  if (lppt != nullptr || Direct(dc) == nullptr) return MoveToThrough(dc, x, y, lppt);
  dc.posX = x;
  dc.posY = y;
  return TRUE;
}

// A frame's lines are mostly of one pixel, into an untraced memory DC: those
// are drawn here, and everything else is handed on out of line, so that the
// common call needs no stack frame.
BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  Object* o = Find(hdc, Kind::kDc);
  if (o == nullptr) return Misused();
  DcData& dc = *o->dc;
  BitmapData* b = Direct(dc);
  if (b == nullptr) return LineToThrough(dc, x, y);
  const int x0 = dc.posX, y0 = dc.posY;
  dc.posX = x;
  dc.posY = y;
  if (!dc.paint.hasPen) return TRUE;
  if (!raster::IsShortLine(x0, y0, x, y) || (b->shared && b->shared->busy) || b->untouched)
    return LineInto(*b, x0, y0, x, y, dc.paint.pen);
  raster::ShortLine(b->canvas, x0, y0, x, y, dc.paint.pen);
  return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr || RefusesBrush(*dc)) return FALSE;
  Active(*dc).Ellipse(PaintOf(*dc), left, top, right, bottom);
  return TRUE;
}

BOOL WINAPI Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                int y4) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return FALSE;
  if (BitmapData* b = Direct(*dc)) {
    if (dc->paint.hasPen)
      raster::Arc(CanvasOf(*b), x1, y1, x2, y2, x3, y3, x4, y4, dc->paint.pen);
  } else {
    Active(*dc).Arc(PaintOf(*dc), x1, y1, x2, y2, x3, y3, x4, y4);
  }
  return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return FALSE;
  return Active(*dc).TextOut(x, y, lpString, c) ? TRUE : FALSE;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return FALSE;
  if (rop == PATCOPY && RefusesBrush(*dc)) return FALSE;
  if (rop == PATCOPY) return Active(*dc).PatBlt(PaintOf(*dc), x, y, w, h, rop) ? TRUE : FALSE;
  // The one pattern operation there is: any other is refused (and traced as
  // asked for).
  Active(*dc).PatBlt(PaintOf(*dc), x, y, w, h, rop);
  CountMisuse();
  return FALSE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1,
                   int y1, DWORD rop) {
  DcData* dc = UseDc(hdc);
  DcData* src = UseDc(hdcSrc);
  if (dc == nullptr || src == nullptr) return FALSE;
  if (rop != SRCCOPY) {  // the one raster operation there is
    CountMisuse();
    return FALSE;
  }
  raster::Canvas from;
  if (!src->surface->Pixels(&from)) return FALSE;
  Active(*dc).CopyFrom(x, y, cx, cy, static_cast<HBITMAP>(src->bitmap), from, x1, y1);
  return TRUE;
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  DcData* dc = UseDc(hDC);
  if (dc == nullptr) return 0;
  Object* brush = Use(hbr, Kind::kBrush);
  if (brush == nullptr || lprc == nullptr) return 0;
  if (brush->null) return 1;
  std::uint32_t pixel = PixelFromColorref(brush->color);
  if (!dc->window && IsMonochrome(dc->bitmapData) && pixel != kMonoBlack && pixel != kMonoWhite) {
    CountMisuse();  // Windows would dither it
    return 0;
  }
  Active(*dc).Fill(lprc->left, lprc->top, lprc->right, lprc->bottom, pixel);
  return 1;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  raster::Canvas c;
  if (!dc->surface->Pixels(&c)) return CLR_INVALID;
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return CLR_INVALID;
  return ColorrefFromPixel(
      c.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.stride) +
               static_cast<std::size_t>(x)]);
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  std::uint32_t pixel = PixelFromColorref(color);
  if (!dc->window && IsMonochrome(dc->bitmapData)) pixel = MonoNearest(pixel);
  if (!Active(*dc).SetPixel(x, y, pixel)) return CLR_INVALID;
  return ColorrefFromPixel(pixel);  // the colour set, as Windows answers
}

BOOL WINAPI GdiFlush(void) { return TRUE; }
