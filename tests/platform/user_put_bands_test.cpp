// What XPutImage sends of a present, a request each: the rectangles whose
// tops lie in one band of rows joined into a rectangle a run of columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/x11/surface.h"

namespace kelvane::test {
namespace {

using gdi::Rect;

std::string Show(const std::vector<Rect>& rects) {
  std::string s;
  for (const Rect& r : rects)
    s += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + ";";
  return s;
}

TEST(PutBands, RectanglesOfABandGoAsOneARunOfColumns) {
  struct Case {
    const char* name;
    std::vector<Rect> rects;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing", {}, ""},
      {"rows of one band, runs far apart", {{0, 0, 24, 8}, {56, 24, 8, 8}},
       "0,0 24x32;56,0 8x32;"},
      {"runs 16 pixels apart go as one", {{8, 8, 8, 8}, {32, 16, 8, 8}}, "8,8 32x16;"},
      {"24 apart, two", {{8, 8, 8, 8}, {40, 8, 8, 8}}, "8,8 8x8;40,8 8x8;"},
      {"overlapping runs of two rows", {{0, 0, 40, 8}, {16, 8, 8, 8}}, "0,0 40x16;"},
      {"a band each", {{24, 24, 8, 8}, {24, 32, 8, 8}}, "24,24 8x8;24,32 8x8;"},
      {"in any order", {{24, 32, 8, 8}, {56, 0, 8, 3}, {0, 5, 8, 3}}, "0,0 8x8;56,0 8x8;24,32 8x8;"},
  };
  for (const Case& c : cases) {
    std::vector<Rect> out{{1, 2, 3, 4}};  // replaced
    user::x11::MergeIntoBands(c.rects, &out);
    EXPECT_EQ(Show(out), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelvane::test
