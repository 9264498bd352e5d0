#include "platform/user/x11/tiles.h"

#include <algorithm>
#include <cstring>

namespace kelvane::user::x11 {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// Unmarked tiles between two runs that are sent along rather than starting
// another request.
constexpr int kGapTiles = 2;

// ORs `tiles` bytes of marks into the band's words (eight bytes a word, in
// memory order; the last word's unused bytes stay zero).
void OrInto(std::uint64_t* band, const std::uint8_t* marks, int tiles) {
  const int whole = tiles / 8;
  for (int i = 0; i < whole; ++i) {
    std::uint64_t word;
    std::memcpy(&word, marks + static_cast<std::ptrdiff_t>(i) * 8, sizeof word);
    band[i] |= word;
  }
  if (const int rest = tiles - whole * 8; rest > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, marks + static_cast<std::ptrdiff_t>(whole) * 8,
                static_cast<std::size_t>(rest));
    band[whole] |= word;
  }
}

// The byte index of the lowest set byte of a word of 0/1 bytes in memory
// order (a little-endian host, as the tile fill assumes too).
int FirstByte(std::uint64_t word) { return __builtin_ctzll(word) >> 3; }

}  // namespace

bool GetBitmapTiles(HBITMAP bitmap, gdi::CleanTiles* tiles) {
  return bitmap != nullptr && gdi::GetCleanTiles(bitmap, tiles) && tiles->tileSize > 0 &&
         tiles->tilesX * tiles->tileSize >= tiles->width &&
         tiles->tilesY * tiles->tileSize >= tiles->height;
}

void TileHistory::Changed(const gdi::CleanTiles& now, int bandRows, const PixelRect& area,
                          std::vector<PixelRect>* out) {
  out->clear();
  const int size = tileSize_;
  const int x1 = area.x + area.w, y1 = area.y + area.h;
  if (area.w <= 0 || area.h <= 0) return;
  const int words = (tilesX_ + 7) / 8;
  band_.resize(static_cast<std::size_t>(words));
  const int tx0 = area.x / size, tx1 = std::min(tilesX_, (x1 + size - 1) / size);
  for (int ty = (area.y / size) / bandRows * bandRows; ty * size < y1 && ty < tilesY_;
       ty += bandRows) {
    const int rows = std::min(bandRows, tilesY_ - ty);
    std::fill(band_.begin(), band_.end(), 0);
    const std::size_t first = static_cast<std::size_t>(ty) * static_cast<std::size_t>(tilesX_);
    for (int r = 0; r < rows; ++r) {
      const std::size_t at = first + static_cast<std::size_t>(r) * static_cast<std::size_t>(tilesX_);
      OrInto(band_.data(), now.marks + at, tilesX_);
      OrInto(band_.data(), marks_.data() + at, tilesX_);
    }
    const int top = std::max(area.y, ty * size), bottom = std::min(y1, (ty + rows) * size);
    if (bottom <= top) continue;
    // Runs of marked columns, a word of eight at a time; runs a few tiles
    // apart go as one.
    int runStart = -1, runEnd = -1;
    auto emit = [&] {
      const int left = std::max(area.x, runStart * size), right = std::min(x1, runEnd * size);
      if (right > left) out->push_back(PixelRect{left, top, right - left, bottom - top});
    };
    int pos = tx0;
    while (pos < tx1) {
      int i = pos / 8;
      std::uint64_t word = band_[static_cast<std::size_t>(i)] & (~0ull << ((pos % 8) * 8));
      while (word == 0 && ++i < words) word = band_[static_cast<std::size_t>(i)];
      if (word == 0) break;
      const int start = i * 8 + FirstByte(word);
      if (start >= tx1) break;
      std::uint64_t gaps = ~band_[static_cast<std::size_t>(i)] & kOnes & (~0ull << ((start % 8) * 8));
      while (gaps == 0 && ++i < words) gaps = ~band_[static_cast<std::size_t>(i)] & kOnes;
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
}

void TileHistory::Remember(const gdi::CleanTiles& now) {
  known_ = now.marks != nullptr;
  if (!known_) return;
  serial_ = now.serial;
  cleanColor_ = now.cleanColor;
  tilesX_ = now.tilesX;
  tilesY_ = now.tilesY;
  tileSize_ = now.tileSize;
  marks_.assign(now.marks, now.marks + static_cast<std::size_t>(now.tilesX) *
                                           static_cast<std::size_t>(now.tilesY));
}

}  // namespace kelvane::user::x11
