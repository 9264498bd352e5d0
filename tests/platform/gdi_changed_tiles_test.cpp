// The tiles a blit sends: those marked at the last present or now, as one
// rectangle a run of columns in each row of tiles, clipped to the blit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/changed_tiles.h"

namespace kelvane::test {
namespace {

using gdi::Rect;

// A map of `tilesX` x `tilesY` tiles with the given ones marked (tile x, y).
struct Map {
  int tilesX, tilesY;
  std::vector<std::uint8_t> marks;
  Map(int tx, int ty, std::vector<std::pair<int, int>> marked)
      : tilesX(tx), tilesY(ty), marks(static_cast<std::size_t>(tx * ty), 0) {
    for (auto [x, y] : marked) marks[static_cast<std::size_t>(y * tx + x)] = 1;
  }
};

std::string Show(const std::vector<Rect>& rects) {
  std::string s;
  for (const Rect& r : rects)
    s += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + ";";
  return s;
}

TEST(ChangedTiles, RunsOfEitherPresentsMarksARowOfTilesClippedToTheBlit) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> then, now;
    Rect area;
    const char* expected;
  };
  // 20 x 10 tiles of a 157 x 75 bitmap: the last column and row are part tiles.
  const Case cases[] = {
      {"nothing marked", {}, {}, {0, 0, 157, 75}, ""},
      {"a run across a word of the map", {{6, 0}}, {{7, 0}, {8, 0}, {9, 0}}, {0, 0, 157, 75},
       "48,0 32x8;"},
      {"runs two tiles apart go as one", {{1, 1}}, {{4, 1}}, {0, 0, 157, 75}, "8,8 32x8;"},
      {"three apart, two", {{1, 1}}, {{5, 1}}, {0, 0, 157, 75}, "8,8 8x8;40,8 8x8;"},
      {"the last column and row: part tiles", {}, {{19, 9}}, {0, 0, 157, 75}, "152,72 5x3;"},
      {"a rectangle a row", {{3, 3}, {9, 3}}, {{3, 4}}, {0, 0, 157, 75},
       "24,24 8x8;72,24 8x8;24,32 8x8;"},
      {"clipped to the blit", {{0, 0}}, {{18, 5}}, {5, 3, 140, 40}, "5,3 3x5;144,40 1x3;"},
  };
  for (const Case& c : cases) {
    Map then(20, 10, c.then), now(20, 10, c.now);
    std::vector<Rect> rects;
    gdi::ChangedRectangles(now.marks.data(), then.marks.data(), 20, 10, c.area, &rects);
    EXPECT_EQ(Show(rects), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelvane::test
