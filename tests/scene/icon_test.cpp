// The program's icon at each of its sizes: a round face on a transparent
// square whose parts (the red dial ring, the white hands at ten past ten)
// are there at every size, 16 and 24 pixels included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "scene/icon.h"

namespace kelvane::test {
namespace {

struct Rgba {
  int a, r, g, b;
};

Rgba At(const std::vector<std::uint32_t>& icon, int size, double x, double y) {
  std::uint32_t p = icon[static_cast<std::size_t>(std::lround(std::floor(y))) * size +
                         static_cast<std::size_t>(std::lround(std::floor(x)))];
  return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF),
          static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

// The pixel at `radius` (a fraction of the face's) in the direction of a clock
// position given in minutes (0 at 12, clockwise).
Rgba AtClock(const std::vector<std::uint32_t>& icon, int size, double minutes, double radius) {
  double a = minutes / 60.0 * 2.0 * std::numbers::pi;
  double r = radius * size * 0.48;
  return At(icon, size, size / 2.0 + r * std::sin(a), size / 2.0 - r * std::cos(a));
}

bool IsWhite(Rgba p) { return p.a == 255 && p.r > 200 && p.g > 200 && p.b > 200; }
// Red where the ring is about a pixel and a half thick: a blend, red foremost.
bool IsRed(Rgba p) { return p.a == 255 && p.r > 150 && p.r > 2 * p.g && p.r > 2 * p.b; }
bool IsDark(Rgba p) { return p.a == 255 && p.r < 60 && p.g < 60 && p.b < 60; }

TEST(Icon, EverySizeShowsTheDialRingAndBothHandsOnARoundFace) {
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    std::vector<std::uint32_t> icon = DrawIcon(size);
    ASSERT_EQ(icon.size(), static_cast<std::size_t>(size) * size);
    // Transparent corners, an opaque face.
    EXPECT_EQ(At(icon, size, 0, 0).a, 0);
    EXPECT_EQ(At(icon, size, size - 1, size - 1).a, 0);
    EXPECT_EQ(AtClock(icon, size, 22.5, 0.7).a, 255);
    // The ring, all round (between the ticks).
    for (double minutes : {2.5, 17.5, 32.5, 47.5}) EXPECT_TRUE(IsRed(AtClock(icon, size, minutes, 0.88)));
    // The hour hand towards 10, the minute hand past 8 minutes; the minute
    // hand reaches further out than the hour hand.
    double hour = (10.0 + 8.5 / 60.0) * 5.0;
    EXPECT_TRUE(IsWhite(AtClock(icon, size, hour, 0.35)));
    EXPECT_TRUE(IsWhite(AtClock(icon, size, 8.5, 0.6)));
    EXPECT_FALSE(IsWhite(AtClock(icon, size, hour, 0.65)));
    // Black between ticks where no hand points: the face is not filled.
    EXPECT_TRUE(IsDark(AtClock(icon, size, 22.5, 0.65)));
  }
}

TEST(Icon, TheFaceHasASoftEdge) {
  const int size = 256;
  std::vector<std::uint32_t> icon = DrawIcon(size);
  int partial = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int a = static_cast<int>(icon[static_cast<std::size_t>(y) * size + x] >> 24);
      if (a == 0 || a == 255) continue;
      ++partial;
      // Only round the rim of the face.
      double r = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0);
      EXPECT_NEAR(r, size * 0.48, 1.5) << x << "," << y;
    }
  EXPECT_GT(partial, 500) << "no soft edge round the face";
}

}  // namespace
}  // namespace kelvane::test
