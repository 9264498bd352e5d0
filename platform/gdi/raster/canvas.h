// The canvas the rasterizer draws into, and the few helpers every shape
// shares: the pixel address, the tile map's byte for a pixel, and the clipped
// plot. They are inline: the shapes call them per pixel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvane::gdi::raster {

using i64 = std::int64_t;
using u64 = std::uint64_t;
using i128 = __int128;
using u128 = unsigned __int128;

// Canvases may carry a map of square tiles of kTileSize pixels: every
// drawing function that writes a pixel sets the byte of its tile to 1 (a fill
// or copy marks the tiles of its rectangle). Tiles are counted from the
// canvas origin, row by row, `dirtyStride` bytes apart.
constexpr int kTileShift = 3;
constexpr int kTileSize = 1 << kTileShift;

struct Canvas {
  std::uint32_t* pixels = nullptr;  // 0x00RRGGBB, top row first
  int width = 0;
  int height = 0;
  int stride = 0;  // pixels from one row to the next
  std::uint8_t* dirty = nullptr;  // the tile map, or null: nothing marked
  int dirtyStride = 0;
};

// A rectangle [x0, x1) x [y0, y1) in canvas coordinates, possibly empty.
struct Rect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// Clips [x0, x1) x [y0, y1) (64-bit so that any int box plus any int extent
// fits) to the canvas.
inline Rect ClipRect(const Canvas& c, i64 x0, i64 y0, i64 x1, i64 y1) {
  Rect r;
  r.x0 = static_cast<int>(std::clamp<i64>(x0, 0, c.width));
  r.y0 = static_cast<int>(std::clamp<i64>(y0, 0, c.height));
  r.x1 = static_cast<int>(std::clamp<i64>(x1, 0, c.width));
  r.y1 = static_cast<int>(std::clamp<i64>(y1, 0, c.height));
  if (r.Empty()) r = Rect{};
  return r;
}

// Marks the tiles of a rectangle inside the canvas (nothing when it is empty
// or the canvas has no map).
inline void MarkRect(const Canvas& c, const Rect& r) {
  if (c.dirty == nullptr || r.Empty()) return;
  const int tx0 = r.x0 >> kTileShift, tx1 = (r.x1 - 1) >> kTileShift;
  const int ty0 = r.y0 >> kTileShift, ty1 = (r.y1 - 1) >> kTileShift;
  for (int ty = ty0; ty <= ty1; ++ty)
    std::memset(c.dirty + static_cast<std::size_t>(ty) * static_cast<std::size_t>(c.dirtyStride) +
                    static_cast<std::size_t>(tx0),
                1, static_cast<std::size_t>(tx1 - tx0 + 1));
}

inline bool Usable(const Canvas& c) {
  return c.pixels != nullptr && c.width > 0 && c.height > 0 && c.stride >= c.width;
}

// The pixel (x, y), rows `stride` pixels apart; x and y lie on the canvas.
template <typename I>
[[gnu::always_inline]] inline std::uint32_t* PixelAt(std::uint32_t* pixels, std::size_t stride,
                                                      I x, I y) {
  return pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
}
template <typename I>
[[gnu::always_inline]] inline std::uint32_t* PixelAt(const Canvas& c, I x, I y) {
  return PixelAt(c.pixels, static_cast<std::size_t>(c.stride), x, y);
}

// Marks the tile of pixel (x, y) in a map of rows `dirtyStride` bytes apart.
template <typename I>
[[gnu::always_inline]] inline void MarkTile(std::uint8_t* dirty, std::size_t dirtyStride, I x,
                                            I y) {
  dirty[static_cast<std::size_t>(y >> kTileShift) * dirtyStride +
        static_cast<std::size_t>(x >> kTileShift)] = 1;
}

// Sets pixel (x, y) when it lies on the canvas, marking its tile.
[[gnu::always_inline]] inline void Plot(const Canvas& c, i64 x, i64 y, std::uint32_t pixel) {
  if (x >= 0 && y >= 0 && x < c.width && y < c.height) {
    *PixelAt(c, x, y) = pixel;
    if (c.dirty != nullptr) MarkTile(c.dirty, static_cast<std::size_t>(c.dirtyStride), x, y);
  }
}

// The tile map held in locals, for loops: its byte stores may alias anything,
// so reading the map through the Canvas would reload its fields after every
// one.
struct Marker {
  explicit Marker(const Canvas& c)
      : dirty(c.dirty), stride(static_cast<std::size_t>(c.dirtyStride)) {}
  void operator()(i64 x, i64 y) const { MarkTile(dirty, stride, x, y); }
  std::uint8_t* dirty;
  std::size_t stride;
};

}  // namespace kelvane::gdi::raster
