// The GDI drawing calls: lines, ellipses, arcs, text, fills, copies and
// single pixels, each handed to the DC's surface (or, for a frame's lines
// into a memory DC, drawn here straight into its bitmap).
#include <cstdint>

#include "platform/gdi/dc.h"
#include "platform/gdi_debug.h"
#include "platform/win32.h"

namespace kelvane::gdi {

namespace {

// SetPixel on a monochrome bitmap: the nearer of black and white (nearer by
// distance in RGB, which is the sum of the components against half their
// range).
std::uint32_t MonoNearest(std::uint32_t pixel) {
  unsigned sum = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
  return sum * 2 > 3 * 255 ? kMonoWhite : kMonoBlack;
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

// A fill or an ellipse's inside in a brush that a monochrome bitmap cannot
// show without dithering: refused.
bool RefusesBrush(const DcData& dc) {
  if (!dc.paint.hasBrush || !dc.paint.brushDithered) return false;
  CountMisuse();
  return true;
}

}  // namespace

}  // namespace kelvane::gdi

using namespace kelvane::gdi;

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
  Active(*dc).CopyFrom(x, y, cx, cy, src->bitmapData, from, x1, y1);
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
