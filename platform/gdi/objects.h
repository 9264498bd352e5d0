// The object table behind every GDI handle: DCs, pens, brushes, bitmaps.
//
// A handle's value is a packed (kind, slot, generation) triple, never an
// address: a handle is looked up by slot in O(1) and is live only while the
// slot's object still carries that very value (its kind and generation), so a
// deleted or made-up handle is detected without touching freed memory. Slots
// are reused with a new generation.
// The layer is single-threaded, like the programs that use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/changed_tiles.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/window_surface.h"
#include "platform/win32.h"

namespace kelvane::gdi {

enum class Kind : std::uint8_t { kNone = 0, kDc, kPen, kBrush, kBitmap };

struct BitmapData {
  int width = 0;
  int height = 0;
  // Black and white only: every pixel is 0x000000 or 0xFFFFFF (the pens,
  // brushes and pixels drawn into it are mapped: dc.cpp, drawing.cpp).
  bool monochrome = false;
  std::uint32_t* pixels = nullptr;  // width * height, 0x00RRGGBB: one of
  std::vector<std::uint32_t> own;   //   ordinary memory
  std::unique_ptr<BitmapMemory> shared;  // or the window layer's
  HDC selectedIn = nullptr;           // the one DC holding it, if any
  std::uint64_t serial = 0;           // NewSerial(), for BitmapPixels::serial

  // What was drawn since the last whole fill, and what the other pixels
  // hold (changed_tiles.h).
  TileMarks tiles;

  // While `untouched`, the memory is still all zero as it was made, and every
  // pixel is tiles.cleanColor (a fill of the whole bitmap only changes that
  // colour). The pixels are written out, where the colour is not black, when
  // anything first uses them (CanvasOf, Touch). So a fill before the first
  // drawing costs nothing, and the pages no drawing reaches stay unmapped.
  bool untouched = false;
  void Touch();

  // What the rasterizer draws into (with the tile map while tracked): made
  // once the fields above are set and again when they change, so that each
  // drawing call finds it ready. It is raster::Usable or, without pixels, of
  // zero size.
  raster::Canvas canvas;
  void UpdateCanvas() {
    canvas = raster::Canvas{};
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    canvas.pixels = pixels;
    canvas.width = width;
    canvas.height = height;
    canvas.stride = width;
    if (tiles.tracked && !tiles.marks.empty()) {
      canvas.dirty = tiles.marks.data();
      canvas.dirtyStride = tiles.tilesX;
    }
  }
  // The pixels as a Present hands them over (call CanvasOf first).
  BitmapPixels PixelsToPresent() {
    return BitmapPixels{pixels, width, height, width, shared.get(), serial};
  }
};

struct DcData {
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ bitmap = nullptr;  // memory DCs only
  // The selected objects as drawing sees them, kept current by SelectObject
  // (a selected object cannot be deleted, so these never go stale).
  Paint paint;                       // posX/posY unused: see below
  BitmapData* bitmapData = nullptr;  // of `bitmap`
  int posX = 0;
  int posY = 0;
  std::unique_ptr<Surface> surface;  // draws into the bitmap or window
  std::unique_ptr<Surface> trace;    // records, then forwards to surface
  std::string* traceOut = nullptr;
  bool window = false;
  WindowSurface* windowSurface = nullptr;  // window DCs
  // The bitmap that lines and arcs go straight into, skipping the surface: a
  // memory DC's with no trace attached (its surface would do just that), else
  // null. Kept by UpdateDirect whenever the bitmap, the trace or the kind
  // changes.
  BitmapData* direct = nullptr;
  void UpdateDirect() { direct = (trace || window) ? nullptr : bitmapData; }
};

struct Object {
  Kind kind = Kind::kNone;
  bool stock = false;
  const char* stockName = nullptr;  // "BLACK_PEN", ...
  std::uint32_t generation = 1;
  std::uintptr_t handle = 0;  // this object's handle while live, else 0
  int selections = 0;  // DCs that have this pen/brush selected
  COLORREF color = 0;  // pens and brushes
  bool null = false;   // NULL_PEN / NULL_BRUSH
  std::unique_ptr<BitmapData> bitmap;
  std::unique_ptr<DcData> dc;
};

namespace detail {
// Handle value: bits 0..23 slot + 1, 24..27 kind, 28..31 a fixed tag,
// 32..63 generation.
constexpr std::uintptr_t kTag = 0xA;
// Slot i's object is slots[i] (addresses stable for the process). Empty until
// the table is first used, when no handle exists yet.
struct SlotIndex {
  std::vector<Object*> slots;
  Object* const* data = nullptr;  // slots.data() and slots.size(), for Find
  std::uint32_t size = 0;
};
extern SlotIndex g_index;
}  // namespace detail

// The live object behind `h` if it is of kind `k` (kNone: any kind), else
// null. Never dereferences the handle value. Does not count misuse.
inline Object* Find(const void* h, Kind k = Kind::kNone);

void CountMisuse();

// Like Find, but a miss counts as a misuse.
inline Object* Use(const void* h, Kind k);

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

// The canvas of a bitmap object, once the display has finished reading it.
inline const raster::Canvas& CanvasOf(BitmapData& b) {
  if (b.shared && b.shared->busy) b.shared->Settle();
  if (b.untouched) b.Touch();
  return b.canvas;
}

// Creates the recording surface that forwards to `inner` (trace.cpp).
std::unique_ptr<Surface> MakeTraceSurface(Surface* inner, std::string* out);

// The surface of a DC drawing into a window (window_dc.cpp).
std::unique_ptr<Surface> MakeWindowDcSurface(WindowSurface* window);

// Appends `line` + "\n" to every attached trace.
void RecordEverywhere(const std::string& line);
// Whether any trace is attached (so that callers can skip forming the line).
bool AnyTrace();
// Kept by StartTrace/StopTrace/DeleteDC: the number of attached traces.
void CountTrace(int delta);

inline Object* Find(const void* h, Kind k) {
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(h);
  if (k != Kind::kNone && ((v >> 24) & 0xF) != static_cast<std::uintptr_t>(k)) return nullptr;
  // Slot 0 (no object) wraps to the largest index and fails the bound. The
  // slot's live object holds exactly this value (tag, kind and generation
  // included); a free slot holds 0.
  const std::uint32_t index = static_cast<std::uint32_t>(v & 0xFFFFFF) - 1u;
  if (index >= detail::g_index.size) return nullptr;
  Object* o = detail::g_index.data[index];
  return o->handle == v ? o : nullptr;
}

inline Object* Use(const void* h, Kind k) {
  Object* o = Find(h, k);
  if (o == nullptr) CountMisuse();
  return o;
}

}  // namespace kelvane::gdi
