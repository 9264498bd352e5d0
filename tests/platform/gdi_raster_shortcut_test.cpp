// The rasterizer's shortcuts (circles, arcs that touch few quadrants) set
// exactly the pixels and tile marks of its general arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/gdi/raster.h"
#include "tests/support/artifacts.h"

namespace {

namespace raster = kelvane::gdi::raster;

struct Buffer {
  Buffer(int w, int h)
      : pixels(static_cast<std::size_t>(w) * h),
        dirty(static_cast<std::size_t>((w + 7) / 8) * ((h + 7) / 8)) {
    canvas.pixels = pixels.data();
    canvas.width = w;
    canvas.height = h;
    canvas.stride = w;
    canvas.dirty = dirty.data();
    canvas.dirtyStride = (w + 7) / 8;
  }
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> dirty;
  raster::Canvas canvas;
};

// Leaves both pictures of a call that differed; the text naming them.
std::string Leave(const Buffer& fast, const Buffer& general) {
  auto write = [](const Buffer& b, const char* name) {
    return kelvane::test::WriteArtifactPng(name, b.pixels.data(), b.canvas.width,
                                           b.canvas.height, b.canvas.stride);
  };
  return "\n  drawn: " + write(fast, "actual.png") + "\n  the general path's: " +
         write(general, "expected.png");
}

struct Call {
  int l, t, r, b, xs, ys, xe, ye;
};

::testing::AssertionResult SameAsGeneral(const Call& k, int w, int h) {
  Buffer fast(w, h), slow(w, h);
  raster::Arc(fast.canvas, k.l, k.t, k.r, k.b, k.xs, k.ys, k.xe, k.ye, 0xFFFFFF);
  raster::ArcGeneral(slow.canvas, k.l, k.t, k.r, k.b, k.xs, k.ys, k.xe, k.ye, 0xFFFFFF);
  if (fast.pixels == slow.pixels && fast.dirty == slow.dirty)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "Arc(" << k.l << "," << k.t << "," << k.r << "," << k.b << ", " << k.xs << ","
         << k.ys << ", " << k.xe << "," << k.ye << ") on " << w << "x" << h
         << (fast.pixels == slow.pixels ? ": tiles differ" : ": pixels differ") << Leave(fast, slow);
}

// Thousands of arcs of every length on circles and ellipses of many sizes,
// partly off the canvas, their rays from points on, near and far from the
// outline, at the centre, and on the axes.
TEST(RasterShortcuts, ArcsMatchTheGeneralPath) {
  std::mt19937 rng(20261218);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int W = 96, H = 80;
  for (int i = 0; i < 6000; ++i) {
    const int size = uni(1, i % 3 == 0 ? 120 : 40);
    const bool circle = i % 4 != 3;
    const int l = uni(-30, W - 10), t = uni(-30, H - 10);
    const int r = l + size, b = t + (circle ? size : uni(1, 60));
    const int cx = (l + r - 1) / 2, cy = (t + b - 1) / 2;
    auto ray = [&](int pick) {
      switch (pick) {
        case 0: return std::pair<int, int>{cx, cy};
        case 1: return std::pair<int, int>{cx + uni(-1, 1) * 500, cy};
        case 2: return std::pair<int, int>{cx, cy + uni(-1, 1) * 500};
        case 3: return std::pair<int, int>{uni(l - 2, r + 1), uni(t - 2, b + 1)};
        default: return std::pair<int, int>{uni(-400, 400), uni(-400, 400)};
      }
    };
    auto [xs, ys] = ray(uni(0, 8) / 2);
    std::pair<int, int> e;
    if (i % 2 == 0) {
      // A short arc: the end ray a few degrees past the start.
      const double a = std::atan2(static_cast<double>(cy - ys), static_cast<double>(xs - cx)) +
                       uni(0, 200) * 0.001;
      e = {cx + static_cast<int>(300 * std::cos(a)), cy - static_cast<int>(300 * std::sin(a))};
    } else {
      e = ray(uni(0, 8) / 2);
    }
    ASSERT_TRUE(SameAsGeneral({l, t, r, b, xs, ys, e.first, e.second}, W, H));
  }
}

// Whole circles and filled circles, every size up to 140 and a few huge
// ones, with and without clipping.
TEST(RasterShortcuts, CirclesMatchTheGeneralPath) {
  for (int size = 1; size <= 140; ++size) {
    for (int off : {2, -size / 3}) {
      for (bool filled : {false, true}) {
        Buffer fast(150, 150), slow(150, 150);
        const std::uint32_t pen = 0xFFFFFF, fill = 0x123456;
        raster::Ellipse(fast.canvas, off, off, off + size, off + size, &pen,
                        filled ? &fill : nullptr);
        raster::EllipseGeneral(slow.canvas, off, off, off + size, off + size, &pen,
                               filled ? &fill : nullptr);
        ASSERT_TRUE(fast.pixels == slow.pixels && fast.dirty == slow.dirty)
            << "size " << size << " at " << off << (filled ? " filled" : "") << Leave(fast, slow);
      }
    }
  }
  for (int size : {65534, 65535, 65536, 200001, 2000000000}) {
    const int l = 40 - size / 2;
    EXPECT_TRUE(SameAsGeneral({l, l, l + size, l + size, 0, 0, 0, 0}, 80, 80)) << size;
    EXPECT_TRUE(SameAsGeneral({l, l, l + size, l + size, 79, 0, 0, 79}, 80, 80)) << size;
  }
}

}  // namespace
