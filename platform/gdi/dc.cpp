// The GDI entry points for device contexts and their objects: making and
// deleting DCs, pens and brushes, selecting objects into DCs.
#include <cstdio>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi_debug.h"
#include "platform/win32.h"

namespace kelvane::gdi {

namespace {

// A pen on a monochrome bitmap: white only in the DC's background colour.
std::uint32_t MonoPen(std::uint32_t pixel) { return pixel == kMonoWhite ? kMonoWhite : kMonoBlack; }

// Brings dc.paint up to date with the selected pen, brush and bitmap.
void ResolvePaint(DcData& dc) {
  // Built afresh and assigned whole at the end, so a handle that finds nothing leaves the Paint
  // defaults, not the previous selection's values.
  Paint p;
  if (Object* pen = Find(dc.pen, Kind::kPen)) {
    p.pen = PixelFromColorref(pen->color);
    p.hasPen = !pen->null;
  }
  if (Object* brush = Find(dc.brush, Kind::kBrush)) {
    p.brush = PixelFromColorref(brush->color);
    p.hasBrush = !brush->null;
  }
  // On a monochrome bitmap a grey pen, say 0x808080, turns black, while a brush of that colour
  // keeps it and is flagged as dithered.
  if (!dc.window && IsMonochrome(dc.bitmapData)) {
    p.pen = MonoPen(p.pen);
    p.brushDithered = p.brush != kMonoBlack && p.brush != kMonoWhite;
  }
  dc.paint = p;
}

// Counts the DC slots holding a pen or brush; DeleteObject refuses the object while the count is
// above zero. Bitmaps use selectedIn instead.
void Retain(HGDIOBJ h) {
  if (Object* o = Find(h)) ++o->selections;
}
void Release(HGDIOBJ h) {
  if (Object* o = Find(h))
    if (o->selections > 0) --o->selections;
}

HGDIOBJ NewPenOrBrush(Kind k, COLORREF color) {
  Object* o = nullptr;
  HGDIOBJ h = Create(k, &o);
  if (h == nullptr) return nullptr;
  o->color = color & 0xFFFFFFu;
  return h;
}

// RGB(255, 0, 0) gives "0x0000FF" after the prefix, as a COLORREF keeps red in its low byte. The
// buffer holds a prefix of up to 23 characters; a longer one cuts the result short.
std::string HexColor(const char* prefix, COLORREF c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s0x%06X", prefix,
                static_cast<unsigned>(c & 0xFFFFFFu));
  return buf;
}

}  // namespace

HDC NewDc(bool window, WindowSurface* surface) {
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
  // A memory DC has no bitmapData yet, but the monochrome mapping would leave this black pen and
  // white brush as they are.
  ResolvePaint(dc);
  if (window) {
    dc.windowSurface = surface;
    dc.surface = MakeWindowDcSurface(surface);
  } else {
    dc.bitmap = DefaultBitmap();
    if (Object* b = Find(dc.bitmap, Kind::kBitmap)) dc.bitmapData = b->bitmap.get();
    dc.surface = MakeMemoryDcSurface(&dc);
  }
  dc.UpdateDirect();
  return h;
}

HDC CreateWindowDC(WindowSurface* surface) {
  // NewDc itself accepts a null surface, which CreateDiscardingDC relies on, so the check belongs
  // here.
  if (surface == nullptr) return nullptr;
  return NewDc(true, surface);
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

}  // namespace kelvane::gdi

using namespace kelvane::gdi;

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  // The given DC is only checked; nothing of it is carried over to the new one.
  if (hdc != nullptr && UseDc(hdc) == nullptr) return nullptr;
  return NewDc(false, nullptr);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  DcData* dc = UseDc(hdc);
  if (dc == nullptr) return FALSE;
  // The pen and brush outlive the DC: giving up its hold lets DeleteObject accept them later. This
  // has to precede Destroy, while dc is still valid.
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
      // Reported once the refusals are past but before the swap, so the surface is told while the
      // DC still holds the old bitmap.
      Active(*dc).Selected("bitmap", h);
      HGDIOBJ old = dc->bitmap;
      // The old bitmap is let go before the new one is claimed. When both are the same, the
      // reverse order would leave selectedIn null, and DeleteObject would accept a bitmap still in
      // use.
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
  // Selecting the pen or brush already held takes its count from 1 to 2 and back to 1.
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
  // Described while the handle still resolves, and recorded even when the deletion is refused
  // below.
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

