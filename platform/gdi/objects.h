// The object table behind every GDI handle: DCs, pens, brushes, bitmaps.
//
// A handle's value is a packed (kind, slot, generation) triple, never an
// address: a handle is looked up by slot in O(1) and is live only while the
// slot's generation still matches, so a deleted or made-up handle is detected
// without touching freed memory. Slots are reused with a new generation.
// The layer is single-threaded, like the programs that use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/win32.h"

namespace kelvane::gdi {

enum class Kind : std::uint8_t { kNone = 0, kDc, kPen, kBrush, kBitmap };

struct BitmapData {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, 0x00RRGGBB
  HDC selectedIn = nullptr;           // the one DC holding it, if any
};

struct DcData {
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ bitmap = nullptr;  // memory DCs only
  int posX = 0;
  int posY = 0;
  std::unique_ptr<Surface> surface;  // draws into the bitmap or window
  std::unique_ptr<Surface> trace;    // records, then forwards to surface
  std::string* traceOut = nullptr;
  bool window = false;
};

struct Object {
  Kind kind = Kind::kNone;
  bool stock = false;
  const char* stockName = nullptr;  // "BLACK_PEN", ...
  std::uint32_t generation = 1;
  int selections = 0;  // DCs that have this pen/brush selected
  COLORREF color = 0;  // pens and brushes
  bool null = false;   // NULL_PEN / NULL_BRUSH
  std::unique_ptr<BitmapData> bitmap;
  std::unique_ptr<DcData> dc;
};

// The live object behind `h` if it is of kind `k` (kNone: any kind), else
// null. Never dereferences the handle value. Does not count misuse.
Object* Find(const void* h, Kind k = Kind::kNone);

// Like Find, but a miss counts as a misuse.
Object* Use(const void* h, Kind k);

void CountMisuse();

// Creates an object; returns its handle and sets *obj.
void* Create(Kind k, Object** obj);

// Frees a (non-stock) object's slot; the handle becomes dead.
void Destroy(const void* h);

// The stock object for GetStockObject's index, or for the DC's default bitmap.
void* Stock(int index);
void* DefaultBitmap();

// The live DCs that have a trace attached, in creation-slot order.
std::vector<DcData*> TracedDcs();

// Counts of live non-stock objects of kind k.
int LiveCount(Kind k);
long MisuseCount();

// The trace's name of an object: "pen 0x0000FF", "brush NULL_BRUSH",
// "bitmap 640x480"; empty for a dead handle.
std::string DescribeObject(const void* h);

// The canvas of a bitmap object.
raster::Canvas CanvasOf(BitmapData& b);

// Creates the recording surface that forwards to `inner` (trace.cpp).
std::unique_ptr<Surface> MakeTraceSurface(Surface* inner, std::string* out);

// The surface of a DC drawing into a window (window_dc.cpp).
class WindowSurface;
std::unique_ptr<Surface> MakeWindowDcSurface(WindowSurface* window);

// Appends `line` + "\n" to every attached trace.
void RecordEverywhere(const std::string& line);

}  // namespace kelvane::gdi
