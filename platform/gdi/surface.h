// What a DC draws through: a small table of operations. A memory DC's
// surface draws into its selected bitmap, a window DC's into the window, and a
// recording surface (the frame trace) writes each call down and passes it on,
// so the three are interchangeable behind a DC.
//
// One exception, for speed: a memory DC without a trace draws its lines and
// arcs straight into its bitmap (DcData::direct), without its surface; the
// pixels are the same. Whatever a memory surface would do besides drawing
// them must therefore not depend on seeing lines and arcs.
#pragma once

#include <cstdint>

#include "platform/gdi/raster.h"
#include "platform/win32.h"

namespace kelvane::gdi {

struct BitmapData;  // objects.h

// The DC's drawing state as an operation sees it, resolved from its objects.
struct Paint {
  std::uint32_t pen = 0;  // 0x00RRGGBB
  bool hasPen = true;     // false for NULL_PEN
  std::uint32_t brush = 0xFFFFFF;
  bool hasBrush = true;  // false for NULL_BRUSH
  // Drawing into a monochrome bitmap with a brush that is neither black nor
  // white: Windows dithers it, the layer refuses the call.
  bool brushDithered = false;
  int posX = 0;          // current position (LineTo's start)
  int posY = 0;
};

class Surface {
 public:
  virtual ~Surface() = default;

  // Arguments are exactly what the caller passed.
  virtual void Selected(const char* kind, HGDIOBJ object) = 0;
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(const Paint& paint, int x, int y) = 0;
  virtual void Ellipse(const Paint& paint, int l, int t, int r, int b) = 0;
  virtual void Arc(const Paint& paint, int l, int t, int r, int b, int xs,
                   int ys, int xe, int ye) = 0;
  virtual bool TextOut(int x, int y, const char* text, int length) = 0;
  virtual bool PatBlt(const Paint& paint, int x, int y, int w, int h,
                      DWORD rop) = 0;

  // Not recorded by the trace.
  virtual void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, std::uint32_t pixel) = 0;
  virtual bool SetPixel(int x, int y, std::uint32_t pixel) = 0;
  // Copies w x h pixels of `src` from (sx, sy) to (x, y); `srcBitmap` is the
  // bitmap `src` is the canvas of (CanvasOf). Clipped to both.
  virtual void CopyFrom(int x, int y, int w, int h, BitmapData* srcBitmap,
                        const raster::Canvas& src, int sx, int sy) = 0;
  // The pixels, when they can be read (memory DCs); false otherwise.
  virtual bool Pixels(raster::Canvas* canvas) = 0;
};

// Pixel drawing shared by the memory and window surfaces: every operation is
// rasterized into Target() and then reported to Touched() with the canvas
// rectangle it may have changed.
class RasterSurface : public Surface {
 public:
  void Selected(const char*, HGDIOBJ) override {}
  void MoveTo(int, int) override {}
  void LineTo(const Paint& paint, int x, int y) override;
  void Ellipse(const Paint& paint, int l, int t, int r, int b) override;
  void Arc(const Paint& paint, int l, int t, int r, int b, int xs, int ys,
           int xe, int ye) override;
  bool TextOut(int x, int y, const char* text, int length) override;
  bool PatBlt(const Paint& paint, int x, int y, int w, int h,
              DWORD rop) override;
  void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint32_t pixel) override;
  bool SetPixel(int x, int y, std::uint32_t pixel) override;
  void CopyFrom(int x, int y, int w, int h, BitmapData* srcBitmap,
                const raster::Canvas& src, int sx, int sy) override;

 protected:
  // Whether Target() is a monochrome bitmap: a copy into it keeps white and
  // turns every other colour black.
  virtual bool Monochrome() { return false; }
  // The canvas to draw into now (may be empty).
  virtual raster::Canvas Target() = 0;
  // Called after each operation only when `reportTouched_` is set.
  virtual void Touched(const raster::Rect&) {}
  bool reportTouched_ = false;
};

}  // namespace kelvane::gdi
