/*
 * Keeps every GDI object in a growing table of slots and hands out packed handle values in place
 * of pointers. Creation takes a freed slot or appends one and mirrors its address into the index
 * that the inline Find reads; destruction empties the slot and raises its generation, so old
 * handles stop matching. The table is built on first use, together with the stock objects and the
 * default bitmap. It also holds the counts of live objects, misuses and attached traces, which
 * Destroy must keep in step.
 */
#include "platform/gdi/objects.h"

#include "platform/gdi/raster.h"

#include <cstdio>
#include <deque>

namespace kelvane::gdi {

namespace detail {
SlotIndex g_index;
}  // namespace detail

namespace {

using detail::kTag;
// A handle stores slot + 1 in 24 bits, so the last usable slot is 0xFFFFFE, stored as 0xFFFFFF.
constexpr std::uint32_t kMaxSlots = (1u << 24) - 1;

struct Table {
  std::deque<Object> slots;  // stable addresses while growing
  std::vector<std::uint32_t> freeSlots;
  // Indexed by Kind, with kNone's entry unused. Only Create and Destroy change it, so stock
  // objects are not counted.
  int live[5] = {0, 0, 0, 0, 0};
  long misuses = 0;
  int traces = 0;
  void* stock[9] = {};
  void* defaultBitmap = nullptr;
};

// Needs 64-bit pointers, as the generation fills the upper half. Slot 0 as a pen of generation 1
// gives 0x1A2000001.
void* Encode(std::uint32_t slot, Kind k, std::uint32_t gen) {
  std::uintptr_t v = (static_cast<std::uintptr_t>(gen) << 32) |
                     (kTag << 28) |
                     (static_cast<std::uintptr_t>(k) << 24) |
                     (static_cast<std::uintptr_t>(slot) + 1);
  return reinterpret_cast<void*>(v);
}

Table& T();

void* NewSlot(Table& t, Kind k, Object** obj) {
  std::uint32_t slot;
  if (!t.freeSlots.empty()) {
    slot = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.slots.size() >= kMaxSlots) return nullptr;
    slot = static_cast<std::uint32_t>(t.slots.size());
    t.slots.emplace_back();
    detail::g_index.slots.push_back(&t.slots.back());
    // push_back may have moved the vector's storage, so the raw pointer used by Find must be
    // refreshed.
    detail::g_index.data = detail::g_index.slots.data();
    detail::g_index.size = static_cast<std::uint32_t>(detail::g_index.slots.size());
  }
  Object& o = t.slots[slot];
  // Carried over the reset below, which would put it back to 1 and let handles of the slot's
  // earlier objects match again.
  std::uint32_t gen = o.generation;
  o = Object{};
  o.generation = gen;
  o.kind = k;
  void* h = Encode(slot, k, gen);
  o.handle = reinterpret_cast<std::uintptr_t>(h);
  *obj = &o;
  return h;
}

void* MakeStock(Table& t, Kind k, const char* name, COLORREF color, bool null) {
  Object* o = nullptr;
  void* h = NewSlot(t, k, &o);
  o->stock = true;
  o->stockName = name;
  o->color = color;
  o->null = null;
  return h;
}

// The initialiser passes *t to its helpers: calling T() in there would re-enter the static's own
// initialisation.
Table& T() {
  static Table* table = [] {
    auto* t = new Table;  // lives for the process: handles may be used at exit
    t->stock[WHITE_BRUSH] = MakeStock(*t, Kind::kBrush, "WHITE_BRUSH", 0xFFFFFF, false);
    t->stock[LTGRAY_BRUSH] = MakeStock(*t, Kind::kBrush, "LTGRAY_BRUSH", 0xC0C0C0, false);
    t->stock[GRAY_BRUSH] = MakeStock(*t, Kind::kBrush, "GRAY_BRUSH", 0x808080, false);
    t->stock[DKGRAY_BRUSH] = MakeStock(*t, Kind::kBrush, "DKGRAY_BRUSH", 0x404040, false);
    t->stock[BLACK_BRUSH] = MakeStock(*t, Kind::kBrush, "BLACK_BRUSH", 0x000000, false);
    t->stock[NULL_BRUSH] = MakeStock(*t, Kind::kBrush, "NULL_BRUSH", 0, true);
    t->stock[WHITE_PEN] = MakeStock(*t, Kind::kPen, "WHITE_PEN", 0xFFFFFF, false);
    t->stock[BLACK_PEN] = MakeStock(*t, Kind::kPen, "BLACK_PEN", 0x000000, false);
    t->stock[NULL_PEN] = MakeStock(*t, Kind::kPen, "NULL_PEN", 0, true);
    // The bitmap a new memory DC starts with: 1x1 and monochrome, shared,
    // never deleted.
    Object* o = nullptr;
    t->defaultBitmap = NewSlot(*t, Kind::kBitmap, &o);
    o->stock = true;
    o->bitmap = std::make_unique<BitmapData>();
    o->bitmap->width = 1;
    o->bitmap->height = 1;
    o->bitmap->monochrome = true;
    o->bitmap->own.assign(1, 0);
    o->bitmap->pixels = o->bitmap->own.data();
    o->bitmap->tiles.Assign(1, 1);
    // Comes last because it copies the pixel pointer, the size and the tile map set above.
    o->bitmap->UpdateCanvas();
    return t;
  }();
  return *table;
}

}  // namespace

void CountMisuse() { ++T().misuses; }

void* Create(Kind k, Object** obj) {
  Table& t = T();
  void* h = NewSlot(t, k, obj);
  if (h != nullptr) ++t.live[static_cast<int>(k)];
  return h;
}

void Destroy(const void* h) {
  Object* o = Find(h);
  if (o == nullptr || o->stock) return;
  Table& t = T();
  --t.live[static_cast<int>(o->kind)];
  // Must run before the object is reset, which destroys the DcData it reads.
  if (o->kind == Kind::kDc && o->dc && o->dc->traceOut != nullptr) --t.traces;
  std::uint32_t slot = static_cast<std::uint32_t>(
      (reinterpret_cast<std::uintptr_t>(h) & 0xFFFFFF) - 1);
  std::uint32_t gen = o->generation + 1;
  // After generation 0xFFFFFFFF the sum wraps to 0, so the count restarts at 1.
  if (gen == 0) gen = 1;
  *o = Object{};
  o->generation = gen;
  t.freeSlots.push_back(slot);
}

void* Stock(int index) {
  if (index < 0 || index > NULL_PEN) return nullptr;
  return T().stock[index];
}

void* DefaultBitmap() { return T().defaultBitmap; }

// In slot order: a DC in a reused slot can come before older ones. The pointers hold only until
// their DC is destroyed.
std::vector<DcData*> TracedDcs() {
  std::vector<DcData*> out;
  for (Object& o : T().slots)
    if (o.kind == Kind::kDc && o.dc && o.dc->traceOut != nullptr)
      out.push_back(o.dc.get());
  return out;
}

int LiveCount(Kind k) { return T().live[static_cast<int>(k)]; }
long MisuseCount() { return T().misuses; }

// Colours print as COLORREF, with red in the low byte, so a pure red pen reads "pen 0x0000FF".
std::string DescribeObject(const void* h) {
  Object* o = Find(h);
  if (o == nullptr) return std::string();
  char buf[64];
  switch (o->kind) {
    case Kind::kPen:
    case Kind::kBrush: {
      const char* kind = o->kind == Kind::kPen ? "pen" : "brush";
      if (o->stockName != nullptr)
        std::snprintf(buf, sizeof buf, "%s %s", kind, o->stockName);
      else
        std::snprintf(buf, sizeof buf, "%s 0x%06X", kind,
                      static_cast<unsigned>(o->color & 0xFFFFFF));
      return buf;
    }
    case Kind::kBitmap:
      std::snprintf(buf, sizeof buf, "bitmap %dx%d", o->bitmap->width,
                    o->bitmap->height);
      return buf;
    case Kind::kDc:
      return "dc";
    case Kind::kNone:
      break;
  }
  return std::string();
}

bool AnyTrace() { return T().traces > 0; }
void CountTrace(int delta) { T().traces += delta; }

void RecordEverywhere(const std::string& line) {
  if (!AnyTrace()) return;
  for (DcData* dc : TracedDcs()) {
    dc->traceOut->append(line);
    dc->traceOut->push_back('\n');
  }
}

// FillAll sets no tile marks, so the bitmap still counts as unchanged since its last whole fill.
// Black needs no writing, since the memory is already zero.
void BitmapData::Touch() {
  untouched = false;
  // Every pixel holds the clean colour, which the last whole fill set.
  if (tiles.cleanColor != 0) raster::FillAll(canvas, tiles.cleanColor);
}

}  // namespace kelvane::gdi
