// The tiles a blit sends: those marked at the last put or now, as one
// rectangle a run of columns in each band of rows, clipped to the blit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/x11/tiles.h"

namespace kelvane::test {
namespace {

using user::x11::PixelRect;
using user::x11::TileHistory;

constexpr int kTile = 8;

// A map of `tilesX` x `tilesY` tiles with the given ones marked (tile x, y).
struct Map {
  int tilesX, tilesY;
  std::vector<std::uint8_t> marks;
  Map(int tx, int ty, std::vector<std::pair<int, int>> marked)
      : tilesX(tx), tilesY(ty), marks(static_cast<std::size_t>(tx * ty), 0) {
    for (auto [x, y] : marked) marks[static_cast<std::size_t>(y * tx + x)] = 1;
  }
  gdi::CleanTiles Tiles(int width, int height) const {
    gdi::CleanTiles t;
    t.marks = marks.data();
    t.tilesX = tilesX;
    t.tilesY = tilesY;
    t.tileSize = kTile;
    t.serial = 7;
    t.width = width;
    t.height = height;
    return t;
  }
};

std::string Show(const std::vector<PixelRect>& rects) {
  std::string s;
  for (const PixelRect& r : rects)
    s += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
         std::to_string(r.h) + ";";
  return s;
}

TEST(ChangedTiles, RunsOfEitherPutsMarksInBandsClippedToTheBlit) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> then, now;
    PixelRect area;
    const char* expected;
  };
  // 20 x 10 tiles of a 157 x 75 bitmap: the last column and row are part tiles.
  const Case cases[] = {
      {"nothing marked", {}, {}, {0, 0, 157, 75}, ""},
      {"a run across a word of the map", {{6, 0}}, {{7, 0}, {8, 0}, {9, 0}}, {0, 0, 157, 75},
       "48,0 32x32;"},
      {"runs two tiles apart go as one", {{1, 1}}, {{4, 1}}, {0, 0, 157, 75}, "8,0 32x32;"},
      {"three apart, two", {{1, 1}}, {{5, 1}}, {0, 0, 157, 75}, "8,0 8x32;40,0 8x32;"},
      {"the last column and row: part tiles", {}, {{19, 9}}, {0, 0, 157, 75}, "152,64 5x11;"},
      {"one band a rectangle, bands apart", {{3, 3}}, {{3, 4}}, {0, 0, 157, 75},
       "24,0 8x32;24,32 8x32;"},
      {"clipped to the blit", {{0, 0}}, {{18, 5}}, {5, 3, 140, 40}, "5,3 3x29;144,32 1x11;"},
  };
  for (const Case& c : cases) {
    TileHistory history;
    Map then(20, 10, c.then), now(20, 10, c.now);
    history.Remember(then.Tiles(157, 75));
    ASSERT_TRUE(history.Knows(now.Tiles(157, 75))) << c.name;
    std::vector<PixelRect> rects;
    history.Changed(now.Tiles(157, 75), 4, c.area, &rects);
    EXPECT_EQ(Show(rects), c.expected) << c.name;
  }
}

TEST(ChangedTiles, AnotherBitmapOrCleanColourIsNotKnown) {
  Map map(4, 4, {});
  TileHistory history;
  EXPECT_FALSE(history.Knows(map.Tiles(32, 32)));  // nothing remembered yet
  history.Remember(map.Tiles(32, 32));
  gdi::CleanTiles other = map.Tiles(32, 32);
  other.serial = 8;
  EXPECT_FALSE(history.Knows(other));
  other = map.Tiles(32, 32);
  other.cleanColor = 0x000060;
  EXPECT_FALSE(history.Knows(other));
  history.Forget();
  EXPECT_FALSE(history.Knows(map.Tiles(32, 32)));
}

}  // namespace
}  // namespace kelvane::test
