// The update region on its own: what InvalidateRect adds, what ValidateRect
// takes away, and what BeginPaint is handed, with no window system.
#include "platform/user/update_region.h"

#include <gtest/gtest.h>

#include <ostream>

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace kelvane::user {
namespace {

constexpr RECT kArea{0, 0, 100, 80};

UpdateRegion Invalid(const RECT& bounds) {
  UpdateRegion region;
  region.Invalidate(&bounds, kArea, false);
  return region;
}

TEST(UpdateRegionTest, InvalidateClipsToTheAreaAndKeepsTheBoundingRectangle) {
  UpdateRegion region;
  region.Invalidate(nullptr, kArea, false);
  EXPECT_TRUE(region.invalid);
  EXPECT_EQ(region.bounds, kArea);

  // Parts outside the area are cut off; two rectangles make their bounds.
  region = UpdateRegion{};
  RECT over{-20, 70, 10, 120};
  region.Invalidate(&over, kArea, false);
  EXPECT_EQ(region.bounds, (RECT{0, 70, 10, 80}));
  RECT far{60, 5, 70, 15};
  region.Invalidate(&far, kArea, false);
  EXPECT_EQ(region.bounds, (RECT{0, 5, 70, 80}));
}

TEST(UpdateRegionTest, NothingOutsideTheAreaOrEmptyIsAdded) {
  const RECT cases[] = {
      {100, 0, 120, 10},  // just right of the area: touching is not overlapping
      {0, 80, 10, 90},    // just below it
      {-10, -10, 0, 0},   // above and left of it
      {30, 30, 30, 40},   // no width
      {50, 40, 40, 50},   // inverted
  };
  for (const RECT& r : cases) {
    UpdateRegion region;
    region.Invalidate(&r, kArea, true);
    EXPECT_FALSE(region.invalid) << r;
    EXPECT_FALSE(region.erase) << r;  // an empty addition asks for no erase either
  }
  // Nor does it widen a region that is there.
  UpdateRegion region = Invalid({10, 10, 20, 20});
  RECT outside{100, 100, 200, 200};
  region.Invalidate(&outside, kArea, false);
  EXPECT_EQ(region.bounds, (RECT{10, 10, 20, 20}));
}

TEST(UpdateRegionTest, EraseStaysUntilTheRegionIsEmptied) {
  UpdateRegion region;
  RECT a{0, 0, 10, 10};
  region.Invalidate(&a, kArea, true);
  region.Invalidate(&a, kArea, false);
  EXPECT_TRUE(region.erase);  // a later call without erase does not take it back
  region.Validate(nullptr);
  EXPECT_FALSE(region.invalid);
  EXPECT_FALSE(region.erase);
  region.Invalidate(&a, kArea, false);
  EXPECT_FALSE(region.erase);
}

TEST(UpdateRegionTest, ValidateShrinksOnlyWhereItCoversAWholeSide) {
  const RECT bounds{10, 20, 50, 60};
  struct Case {
    const char* what;
    RECT validated;
    bool stillInvalid;
    RECT after;
  };
  const Case cases[] = {
      {"all of it", {0, 0, 100, 80}, false, {}},
      {"exactly it", {10, 20, 50, 60}, false, {}},
      {"its top strip", {0, 0, 100, 30}, true, {10, 30, 50, 60}},
      {"its bottom strip", {10, 45, 50, 80}, true, {10, 20, 50, 45}},
      {"its left strip", {0, 20, 25, 60}, true, {25, 20, 50, 60}},
      {"its right strip", {40, 0, 100, 80}, true, {10, 20, 40, 60}},
      {"a hole in the middle", {20, 30, 40, 50}, true, {10, 20, 50, 60}},
      {"a corner", {0, 0, 30, 30}, true, {10, 20, 50, 60}},
      {"a strip not quite as wide", {11, 0, 50, 30}, true, {10, 20, 50, 60}},
      {"a band touching its top only", {0, 0, 100, 20}, true, {10, 20, 50, 60}},
      {"a band touching its bottom only", {0, 60, 100, 80}, true, {10, 20, 50, 60}},
      {"a band touching its left only", {0, 0, 10, 80}, true, {10, 20, 50, 60}},
      {"a band touching its right only", {50, 0, 100, 80}, true, {10, 20, 50, 60}},
  };
  for (const Case& c : cases) {
    UpdateRegion region = Invalid(bounds);
    region.erase = true;
    region.Validate(&c.validated);
    EXPECT_EQ(region.invalid, c.stillInvalid) << c.what;
    EXPECT_EQ(region.erase, c.stillInvalid) << c.what;
    if (c.stillInvalid) {
      EXPECT_EQ(region.bounds, c.after) << c.what;
    }
  }
}

TEST(UpdateRegionTest, ValidatingAnEmptyRegionLeavesItEmpty) {
  UpdateRegion region;
  RECT r{0, 0, 10, 10};
  region.Validate(&r);
  region.Validate(nullptr);
  EXPECT_FALSE(region.invalid);
  EXPECT_EQ(region.PaintRect(kArea), (RECT{0, 0, 0, 0}));
}

TEST(UpdateRegionTest, PaintRectIsTheRegionInsideTheClientArea) {
  // Invalidated over the full area while minimized, painted into a smaller
  // client area; nothing at all while there is nothing to paint.
  UpdateRegion region = Invalid({20, 10, 90, 70});
  EXPECT_EQ(region.PaintRect(RECT{0, 0, 50, 40}), (RECT{20, 10, 50, 40}));
  EXPECT_EQ(region.PaintRect(kArea), (RECT{20, 10, 90, 70}));
  region.Clear();
  EXPECT_EQ(region.PaintRect(kArea), (RECT{0, 0, 0, 0}));
}

}  // namespace
}  // namespace kelvane::user
