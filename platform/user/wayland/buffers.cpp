// Pixels: each window's shared-memory buffers (memfd, XRGB8888, the window's
// size in device pixels) and Present, which brings a free buffer up to date
// and shows it with only the changed rectangles damaged.
//
// The compositor may read a buffer until it releases it, which it does once
// another buffer has replaced it; so a window keeps a few, and a frame always
// goes into one the compositor is not holding. A buffer that was not shown
// for a while is behind by what changed since: each buffer keeps the cells
// it missed and gets them with its next frame.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/user/wayland/wayland_state.h"

namespace kelvane::user::wayland {

namespace {

// Two buffers suffice while the compositor keeps pace; the third and fourth
// cover a compositor that releases late. With all four held, a frame is
// skipped rather than waited for.
constexpr std::size_t kMostBuffers = 4;

// What changed is kept in a grid of square cells, the drawing layer's tiles,
// a bit a cell and each row of cells in 64-bit words: each pixel is copied
// once however many rectangles name it, and only the tiles that changed are
// copied. The compositor is told of a few wide rectangles (a band of cell
// rows, runs of columns a short gap apart, as one) rather than of many small
// ones, each of which costs it a pass.
constexpr int kCellSize = 8;
constexpr int kBandCells = 16;  // 128 pixels
constexpr int kGapCells = 8;    // 64 pixels

struct Grid {
  int columns = 0, rows = 0;
  int words = 0;  // a row
  std::vector<std::uint64_t> bits;
  std::uint64_t* Row(int y) { return bits.data() + static_cast<std::size_t>(y) * words; }
  const std::uint64_t* Row(int y) const {
    return bits.data() + static_cast<std::size_t>(y) * words;
  }
};

Grid GridOf(const Window& w) {
  Grid g;
  g.columns = (w.width + kCellSize - 1) / kCellSize;
  g.rows = (w.height + kCellSize - 1) / kCellSize;
  g.words = (g.columns + 63) / 64;
  g.bits.assign(static_cast<std::size_t>(g.words) * g.rows, 0);
  return g;
}

// Sets bits [from, to) of a row.
void SetBits(std::uint64_t* row, int from, int to) {
  while (from < to) {
    int bit = from % 64, count = std::min(64 - bit, to - from);
    std::uint64_t ones = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    row[from / 64] |= ones << bit;
    from += count;
  }
}

void Mark(Grid& g, const Rect& r) {
  int x0 = r.x / kCellSize, x1 = std::min((r.x + r.width + kCellSize - 1) / kCellSize, g.columns);
  int y0 = r.y / kCellSize, y1 = std::min((r.y + r.height + kCellSize - 1) / kCellSize, g.rows);
  for (int y = y0; y < y1; ++y) SetBits(g.Row(y), x0, x1);
}

// The first bit at or after `from` that is set (`set`) or clear; the end of
// the row when there is none.
int NextBit(const std::vector<std::uint64_t>& row, int from, bool set) {
  const int end = static_cast<int>(row.size()) * 64;
  while (from < end) {
    std::uint64_t word = set ? row[from / 64] : ~row[from / 64];
    word &= ~std::uint64_t{0} << (from % 64);
    if (word) return from / 64 * 64 + __builtin_ctzll(word);
    from = (from / 64 + 1) * 64;
  }
  return end;
}

// The cells set in `row` (a row of merged cell rows, covering pixel rows
// [top, bottom)) as rectangles: runs of columns joined across gaps of up to
// `gap` columns; clipped to `width`.
void Runs(const std::vector<std::uint64_t>& row, int top, int bottom, int gap, int width,
          std::vector<Rect>* out) {
  int start = -1, end = -1;
  auto emit = [&] {
    int left = start * kCellSize, right = std::min(end * kCellSize, width);
    out->push_back(Rect{left, top, right - left, bottom - top});
  };
  for (int x = NextBit(row, 0, true); x < static_cast<int>(row.size()) * 64;
       x = NextBit(row, x, true)) {
    int runEnd = NextBit(row, x, false);
    if (start >= 0 && x - end <= gap) {
      end = runEnd;
    } else {
      if (start >= 0) emit();
      start = x;
      end = runEnd;
    }
    x = runEnd;
  }
  if (start >= 0) emit();
}

// The cell rows [row, row + rows) of `g` merged into `merged`.
void MergeRows(const Grid& g, int row, int rows, std::vector<std::uint64_t>* merged) {
  merged->assign(g.words, 0);
  for (int y = row; y < row + rows && y < g.rows; ++y) {
    const std::uint64_t* bits = g.Row(y);
    for (int i = 0; i < g.words; ++i) (*merged)[i] |= bits[i];
  }
}

void OnRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = {OnRelease};

void FreeBuffer(Buffer& b) {
  if (b.buffer) wl_buffer_destroy(b.buffer);
  if (b.pixels) munmap(b.pixels, b.bytes);
  b.buffer = nullptr;
  b.pixels = nullptr;
}

// A new buffer of the window's size, all black (with a top byte of 0 until
// something is copied there), or null after recording why not.
std::unique_ptr<Buffer> MakeBuffer(Window& w) {
  State& s = *w.state;
  auto b = std::make_unique<Buffer>();
  b->width = w.width;
  b->height = w.height;
  const std::size_t stride = static_cast<std::size_t>(w.width) * 4;
  b->bytes = stride * static_cast<std::size_t>(w.height);
  auto fail = [&](const char* what, int err) {
    Fail(s, "cannot make a " + std::to_string(w.width) + "x" + std::to_string(w.height) +
                " window buffer: " + what + ": " + std::strerror(err));
    return nullptr;
  };
  if (stride > INT32_MAX || b->bytes > INT32_MAX) return fail("size", EOVERFLOW);
  int fd = memfd_create("kelvane-wayland-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fail("memfd_create", errno);
  if (ftruncate(fd, static_cast<off_t>(b->bytes)) != 0) {
    int err = errno;
    close(fd);
    return fail("ftruncate", err);
  }
  // The compositor maps it too: it must never shrink under its feet.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  void* map = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    int err = errno;
    close(fd);
    return fail("mmap", err);
  }
  b->pixels = static_cast<std::uint32_t*>(map);
  wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, static_cast<std::int32_t>(b->bytes));
  b->buffer = wl_shm_pool_create_buffer(pool, 0, w.width, w.height,
                                        static_cast<std::int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b->buffer, &kBufferListener, b.get());
  return b;
}

// `r` clipped to the rectangle (0, 0, width, height); empty when outside.
Rect Clip(Rect r, int width, int height) {
  int left = std::max(r.x, 0), top = std::max(r.y, 0);
  int right = std::min(r.x + r.width, width), bottom = std::min(r.y + r.height, height);
  if (right <= left || bottom <= top) return Rect{};
  return Rect{left, top, right - left, bottom - top};
}

// Copies `count` pixels with their top byte set, four at a time.
void CopyOpaque(std::uint32_t* to, const std::uint32_t* from, int count) {
  using Quad = std::uint32_t __attribute__((vector_size(16)));
  constexpr Quad kOpaque = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    Quad quad;
    std::memcpy(&quad, from + i, sizeof quad);
    quad |= kOpaque;
    std::memcpy(to + i, &quad, sizeof quad);
  }
  for (; i < count; ++i) to[i] = from[i] | 0xFF000000u;
}

// Copies the window rectangle `r` from the bitmap, which sits at (dstX, dstY)
// of the window; what the bitmap does not cover is left as it is (black).
// The unused top byte of each pixel is set: compositors show XRGB as opaque
// whatever it holds, but screen-capture tools that read the pixels as ARGB
// (weston's screenshooter among them) would see every pixel transparent.
void CopyRect(Buffer& b, Rect r, const backend::PixelSource& bitmap, int dstX, int dstY) {
  Rect covered = Clip(Rect{r.x - dstX, r.y - dstY, r.width, r.height}, bitmap.width, bitmap.height);
  if (covered.width == 0) return;
  for (int row = 0; row < covered.height; ++row) {
    const std::uint32_t* from =
        bitmap.pixels + static_cast<std::size_t>(covered.y + row) * bitmap.stride + covered.x;
    std::uint32_t* to = b.pixels + static_cast<std::size_t>(covered.y + dstY + row) * b.width +
                        covered.x + dstX;
    CopyOpaque(to, from, covered.width);
  }
}

Buffer* FreeBufferOf(Window& w) {
  // Buffers of another size (the window changed size or scale) go.
  std::erase_if(w.buffers, [&](const std::unique_ptr<Buffer>& b) {
    if (b->width == w.width && b->height == w.height) return false;
    FreeBuffer(*b);
    return true;
  });
  for (auto& b : w.buffers)
    if (!b->busy) return b.get();
  if (w.buffers.size() >= kMostBuffers) return nullptr;
  std::unique_ptr<Buffer> made = MakeBuffer(w);
  if (!made) return nullptr;
  w.buffers.push_back(std::move(made));
  return w.buffers.back().get();
}

}  // namespace

bool ChangesAnything(const Window& w, const std::vector<Rect>& changed, int dstX, int dstY) {
  if (w.shownWidth != w.width || w.shownHeight != w.height) return true;
  for (const Rect& r : changed)
    if (Clip(Rect{r.x + dstX, r.y + dstY, r.width, r.height}, w.width, w.height).width > 0)
      return true;
  return false;
}

void DropBuffers(Window& w) {
  for (auto& b : w.buffers) FreeBuffer(*b);
  w.buffers.clear();
}

bool PresentPixels(Window& w, const backend::PixelSource& bitmap, const std::vector<Rect>& changed,
                   int dstX, int dstY) {
  if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0) return false;
  Buffer* b = FreeBufferOf(w);
  if (!b) return false;

  // What changed, in window coordinates, on the grid.
  Grid damage = GridOf(w);
  for (const Rect& r : changed) {
    Rect clipped = Clip(Rect{r.x + dstX, r.y + dstY, r.width, r.height}, w.width, w.height);
    if (clipped.width > 0) Mark(damage, clipped);
  }
  // The buffer gets what changed now and what it missed; a buffer new to
  // the window gets all of it.
  std::vector<std::uint64_t> row;
  if (b->allStale || b->stale.size() != damage.bits.size()) {
    CopyRect(*b, Rect{0, 0, w.width, w.height}, bitmap, dstX, dstY);
  } else {
    std::vector<Rect> runs;
    for (int y = 0; y < damage.rows; ++y) {
      row.assign(damage.Row(y), damage.Row(y) + damage.words);
      const std::uint64_t* missed = b->stale.data() + static_cast<std::size_t>(y) * damage.words;
      for (int i = 0; i < damage.words; ++i) row[i] |= missed[i];
      runs.clear();
      Runs(row, y * kCellSize, std::min((y + 1) * kCellSize, w.height), 0, w.width, &runs);
      for (const Rect& r : runs) CopyRect(*b, r, bitmap, dstX, dstY);
    }
  }
  b->stale.assign(damage.bits.size(), 0);
  b->allStale = false;
  for (auto& other : w.buffers) {
    if (other.get() == b || other->allStale) continue;
    if (other->stale.size() != damage.bits.size()) {
      other->allStale = true;
      continue;
    }
    for (std::size_t i = 0; i < damage.bits.size(); ++i) other->stale[i] |= damage.bits[i];
  }

  wl_surface_attach(w.surface, b->buffer, 0, 0);
  if (!w.attached || w.shownWidth != w.width || w.shownHeight != w.height) {
    wl_surface_damage_buffer(w.surface, 0, 0, w.width, w.height);
  } else {
    std::vector<Rect> bands;
    for (int y = 0; y < damage.rows; y += kBandCells) {
      MergeRows(damage, y, kBandCells, &row);
      Runs(row, y * kCellSize, std::min((y + kBandCells) * kCellSize, w.height), kGapCells,
           w.width, &bands);
    }
    for (const Rect& r : bands) wl_surface_damage_buffer(w.surface, r.x, r.y, r.width, r.height);
  }
  wl_surface_commit(w.surface);
  b->busy = true;
  w.attached = true;
  w.shownWidth = w.width;
  w.shownHeight = w.height;
  return true;
}

}  // namespace kelvane::user::wayland
