#include "platform/gdi/changed_tiles.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/gdi/objects.h"
#include "platform/gdi/raster.h"

namespace kelvane::gdi {

namespace {

// What one window shows, as far as it is known: `area` of the bitmap
// `serial` moved by (dx, dy), presented when the bitmap was clean in
// `cleanColor` with `marks` marked. Kept by window, not by surface, as a
// window may have several DCs, one after another or at once.
struct Shown {
  std::uint64_t serial = 0;
  std::uint32_t cleanColor = 0;
  Rect area;
  int dx = 0;
  int dy = 0;
  std::vector<std::uint8_t> marks;

  bool Shows(const BitmapData& b, const Rect& a, int x, int y) const {
    return serial == b.serial && cleanColor == b.tiles.cleanColor && area.x == a.x &&
           area.y == a.y && area.width == a.width && area.height == a.height && dx == x &&
           dy == y && marks.size() == b.tiles.marks.size();
  }
};
std::unordered_map<std::uint64_t, Shown> g_shown;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// Unmarked tiles between two runs that are sent along rather than starting
// another rectangle.
constexpr int kGapTiles = 2;

// ORs `tiles` bytes of marks into a row's words (eight bytes a word, in
// memory order; the last word's unused bytes stay zero).
void OrInto(std::uint64_t* row, const std::uint8_t* marks, int tiles) {
  const int whole = tiles / 8;
  for (int i = 0; i < whole; ++i) {
    std::uint64_t word;
    std::memcpy(&word, marks + static_cast<std::ptrdiff_t>(i) * 8, sizeof word);
    row[i] |= word;
  }
  if (const int rest = tiles - whole * 8; rest > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, marks + static_cast<std::ptrdiff_t>(whole) * 8,
                static_cast<std::size_t>(rest));
    row[whole] |= word;
  }
}

// The byte index of the lowest set byte of a word of 0/1 bytes in memory
// order (a little-endian host, as the tile fill assumes too).
int FirstByte(std::uint64_t word) { return __builtin_ctzll(word) >> 3; }

// The runs of marked columns in `row` (eight tiles a word) between tile
// columns tx0 and tx1, runs a few tiles apart joined, each one rectangle of
// pixel rows [top, bottom) clipped to pixel columns [x0, x1).
void EmitRuns(const std::vector<std::uint64_t>& row, int tx0, int tx1, int x0, int x1, int top,
              int bottom, std::vector<Rect>* out) {
  const int size = raster::kTileSize;
  const int words = static_cast<int>(row.size());
  int runStart = -1, runEnd = -1;
  auto emit = [&] {
    const int left = std::max(x0, runStart * size), right = std::min(x1, runEnd * size);
    if (right > left) out->push_back(Rect{left, top, right - left, bottom - top});
  };
  int pos = tx0;
  while (pos < tx1) {
    int i = pos / 8;
    std::uint64_t word = row[static_cast<std::size_t>(i)] & (~0ull << ((pos % 8) * 8));
    while (word == 0 && ++i < words) word = row[static_cast<std::size_t>(i)];
    if (word == 0) break;
    const int start = i * 8 + FirstByte(word);
    if (start >= tx1) break;
    std::uint64_t gaps = ~row[static_cast<std::size_t>(i)] & kOnes & (~0ull << ((start % 8) * 8));
    while (gaps == 0 && ++i < words) gaps = ~row[static_cast<std::size_t>(i)] & kOnes;
    const int end = std::min(gaps == 0 ? words * 8 : i * 8 + FirstByte(gaps), tx1);
    if (runStart >= 0 && start - runEnd <= kGapTiles) {
      runEnd = end;
    } else {
      if (runStart >= 0) emit();
      runStart = start;
      runEnd = end;
    }
    pos = end;
  }
  if (runStart >= 0) emit();
}

}  // namespace

bool TileMarks::Assign(int width, int height) {
  tilesX = (width + raster::kTileSize - 1) >> raster::kTileShift;
  tilesY = (height + raster::kTileSize - 1) >> raster::kTileShift;
  try {
    marks.assign(static_cast<std::size_t>(tilesX) * static_cast<std::size_t>(tilesY), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::uint64_t NewSerial() {
  static std::uint64_t serials = 0;
  return ++serials;
}

void FillWholeBitmap(BitmapData& b, std::uint32_t pixel) {
  if (b.untouched) {
    b.tiles.cleanColor = pixel;  // nothing is marked while untouched
    return;
  }
  raster::Canvas c = CanvasOf(b);
  if (b.tiles.cleanColor == pixel) {
    raster::FillMarked(c, pixel);
  } else {
    raster::FillAll(c, pixel);
    std::fill(b.tiles.marks.begin(), b.tiles.marks.end(), std::uint8_t{0});
  }
  b.tiles.cleanColor = pixel;
}

void StopTracking(BitmapData& b) {
  b.tiles.tracked = false;
  b.UpdateCanvas();
}

void RectanglesToPresent(std::uint64_t window, const BitmapData& bitmap, const Rect& area, int dx,
                         int dy, bool complete, std::vector<Rect>* out) {
  out->clear();
  const TileMarks& now = bitmap.tiles;
  const bool tracked = now.tracked && !now.marks.empty();
  auto it = window != 0 ? g_shown.find(window) : g_shown.end();
  if (tracked && it != g_shown.end() && it->second.Shows(bitmap, area, dx, dy)) {
    ChangedRectangles(now.marks.data(), it->second.marks.data(), now.tilesX, now.tilesY, area,
                      out);
  } else {
    out->push_back(area);
  }
  // The root window is anyone's, a present cut short leaves the rest as it
  // was, and pixels handed out change unseen: then nothing is known.
  if (window == 0) return;
  if (!tracked || !complete) {
    if (it != g_shown.end()) g_shown.erase(it);
    return;
  }
  Shown& shown = it != g_shown.end() ? it->second : g_shown[window];
  shown.serial = bitmap.serial;
  shown.cleanColor = now.cleanColor;
  shown.area = area;
  shown.dx = dx;
  shown.dy = dy;
  shown.marks.assign(now.marks.begin(), now.marks.end());
}

void ChangedRectangles(const std::uint8_t* now, const std::uint8_t* then, int tilesX, int tilesY,
                       const Rect& area, std::vector<Rect>* out) {
  out->clear();
  const int size = raster::kTileSize;
  const int x1 = area.x + area.width, y1 = area.y + area.height;
  if (area.width <= 0 || area.height <= 0) return;
  std::vector<std::uint64_t> row(static_cast<std::size_t>((tilesX + 7) / 8));
  const int tx0 = area.x / size, tx1 = std::min(tilesX, (x1 + size - 1) / size);
  for (int ty = area.y / size; ty * size < y1 && ty < tilesY; ++ty) {
    std::fill(row.begin(), row.end(), 0);
    const std::size_t at = static_cast<std::size_t>(ty) * static_cast<std::size_t>(tilesX);
    OrInto(row.data(), now + at, tilesX);
    OrInto(row.data(), then + at, tilesX);
    const int top = std::max(area.y, ty * size), bottom = std::min(y1, (ty + 1) * size);
    EmitRuns(row, tx0, tx1, area.x, x1, top, bottom, out);
  }
}

void ForgetShownPixels(std::uint64_t window) { g_shown.erase(window); }

void ForgetAllShownPixels() { g_shown.clear(); }

}  // namespace kelvane::gdi
