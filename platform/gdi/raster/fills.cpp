// Fills: rectangles, the whole canvas, its marked tiles, single pixels and
// 1-bit masks (the glyphs of text).
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "platform/gdi/raster.h"

namespace kelvane::gdi::raster {

// The rectangle is half-open, with x1 and y1 excluded. Its 64-bit corners may lie off the canvas,
// because clipping comes before any pixel address is formed.
void FillRect(const Canvas& c, i64 x0, i64 y0, i64 x1, i64 y1,
              std::uint32_t pixel) {
  if (!Usable(c)) return;
  Rect r = ClipRect(c, x0, y0, x1, y1);
  if (r.Empty()) return;
  std::size_t w = static_cast<std::size_t>(r.x1 - r.x0);
  for (int y = r.y0; y < r.y1; ++y) std::fill_n(PixelAt(c, r.x0, y), w, pixel);
  MarkRect(c, r);
}

namespace {
// Sets w pixels from p, four at a time.
void FillRow(std::uint32_t* p, std::size_t w, std::uint32_t pixel) {
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  // Seven pixels take one store of four and three single writes; the unaligned store lets p start
  // at any pixel.
  std::size_t i = 0;
  for (; i + 4 <= w; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
  for (; i < w; ++i) p[i] = pixel;
}
}  // namespace

// The buffer's size picks the kind of store: 1024 x 1024 pixels reach the 4 MiB limit exactly and
// are streamed. The dirty marks are left as they are.
void FillAll(const Canvas& c, std::uint32_t pixel) {
  if (!Usable(c)) return;
  const std::size_t w = static_cast<std::size_t>(c.width);
  // Below a few megabytes the buffer stays in the cache and plain stores win.
  const bool stream = w * static_cast<std::size_t>(c.height) * 4 >= (std::size_t{4} << 20);
  for (int y = 0; y < c.height; ++y) {
    std::uint32_t* row = PixelAt(c, 0, y);
    if (!stream) {
      std::fill_n(row, w, pixel);
      continue;
    }
    std::size_t i = 0;
    // Streaming stores need a 16-byte aligned address, so the first few pixels of each row are
    // written singly until one is reached.
    for (; i < w && (reinterpret_cast<std::uintptr_t>(row + i) & 15) != 0; ++i) row[i] = pixel;
    const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
    for (; i + 4 <= w; i += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(row + i), v);
    for (; i < w; ++i) row[i] = pixel;
  }
  // Streamed stores are weakly ordered; the fence puts them ahead of any later store.
  if (stream) _mm_sfence();
}

// Repaints only the tiles whose mark is set and clears those marks, so a pixel drawn without
// marking its tile would survive.
void FillMarked(const Canvas& c, std::uint32_t pixel) {
  if (!Usable(c)) return;
  if (c.dirty == nullptr) {
    FillAll(c, pixel);
    return;
  }
  // Rounded up so that a partial tile at the edge counts: a width of 20 gives 3 tiles.
  const int tilesX = (c.width + kTileSize - 1) >> kTileShift;
  const int tilesY = (c.height + kTileSize - 1) >> kTileShift;
  const __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
  const std::ptrdiff_t stride = c.stride;
  for (int ty = 0; ty < tilesY; ++ty) {
    std::uint8_t* marks = c.dirty + static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.dirtyStride);
    const int y0 = ty << kTileShift;
    const int rows = std::min(kTileSize, c.height - y0);
    int tx = 0;
    while (tx < tilesX) {
      // Unmarked tiles are skipped eight at a time.
      if (tx + 8 <= tilesX) {
        std::uint64_t word;
        // The test above keeps this eight-byte read within the row's tilesX marks.
        std::memcpy(&word, marks + tx, sizeof word);
        if (word == 0) {
          tx += 8;
          continue;
        }
        // If the third byte is the first marked and holds 1, the 16 zero bits below it shift down
        // to 2 tiles.
        tx += __builtin_ctzll(word) >> 3;  // little-endian: the first marked byte
      } else if (marks[tx] == 0) {
        ++tx;
        continue;
      }
      int run1 = tx + 1;
      while (run1 < tilesX && marks[run1] != 0) ++run1;
      const int x0 = tx << kTileShift;
      // The last tile may overhang the canvas: at width 20, a run over tiles 0 to 2 is min(24, 20)
      // - 0 = 20 pixels wide.
      const std::size_t w = static_cast<std::size_t>(std::min(run1 << kTileShift, c.width) - x0);
      std::uint32_t* p = PixelAt(c, x0, y0);
      static_assert(kTileSize == 8, "two 4-pixel stores per tile row");
      if (w == kTileSize && rows == kTileSize) {
        // A lone whole tile, the usual case: eight rows of two stores.
        for (int y = 0; y < kTileSize; ++y, p += stride) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v);
        }
      } else {
        for (int y = 0; y < rows; ++y, p += stride) FillRow(p, w, pixel);
      }
      std::memset(marks + tx, 0, static_cast<std::size_t>(run1 - tx));
      tx = run1;
    }
  }
}

void SetPixel(const Canvas& c, int x, int y, std::uint32_t pixel) {
  if (Usable(c)) Plot(c, x, y, pixel);
}

// Set bits paint and clear bits leave the canvas as it was, but the whole clipped box is marked
// either way.
void Mask1(const Canvas& c, i64 x, i64 y, const std::uint8_t* bits, int w,
           int h, int pitch, std::uint32_t pixel) {
  if (!Usable(c) || bits == nullptr || w <= 0 || h <= 0) return;
  Rect r = ClipRect(c, x, y, x + w, y + h);
  if (r.Empty()) return;
  MarkRect(c, r);
  for (int py = r.y0; py < r.y1; ++py) {
    const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(py - y) * pitch;
    std::uint32_t* out = PixelAt(c, 0, py);
    for (int px = r.x0; px < r.x1; ++px) {
      i64 bx = px - x;
      // The top bit is the leftmost pixel: bx = 10 tests byte 1 with mask 0x20.
      if (row[bx >> 3] & (0x80 >> (bx & 7))) out[px] = pixel;
    }
  }
}

}  // namespace kelvane::gdi::raster
