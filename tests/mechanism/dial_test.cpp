// The clock dial through the frame trace: geometry of the worked example,
// tick placement, hand angles, small and odd client areas, the date caption.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mechanism/mechanism.h"
#include "tests/support/gdi_fixture.h"

namespace {

using kelvane::test::TracedBitmap;

std::tm MakeTime(int year, int month, int day, int hour, int minute,
                 int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

std::vector<std::string> DialTrace(const std::tm& time, double fraction,
                                   int width, int height) {
  TracedBitmap bitmap(64, 64);
  kelvane::DrawDial(bitmap.dc(), time, fraction, width, height);
  return bitmap.Lines();
}

// The dial's calls: the circle, 12 ticks of two calls, the second hand, two
// kites of four segments, the caption.
constexpr std::size_t kDialCalls = 1 + 12 * 2 + 2 + 2 * 8 + 1;
constexpr std::size_t kSecondHand = 25;
constexpr std::size_t kHourHand = 27;
constexpr std::size_t kMinuteHand = 35;
constexpr std::size_t kCaption = 43;

std::vector<std::string> Segment(int x1, int y1, int x2, int y2) {
  return {"MoveToEx " + std::to_string(x1) + " " + std::to_string(y1),
          "LineTo " + std::to_string(x2) + " " + std::to_string(y2)};
}

std::vector<std::string> Kite(int tx, int ty, int ax, int ay, int bx, int by,
                              int qx, int qy) {
  std::vector<std::string> out;
  for (auto s : {Segment(tx, ty, ax, ay), Segment(tx, ty, bx, by),
                 Segment(qx, qy, ax, ay), Segment(qx, qy, bx, by)})
    out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<std::string> Slice(const std::vector<std::string>& lines,
                               std::size_t from, std::size_t count) {
  if (from + count > lines.size()) return {};
  return {lines.begin() + from, lines.begin() + from + count};
}

// Parses "MoveToEx x y" / "LineTo x y".
bool PointOf(const std::string& line, int* x, int* y) {
  char name[16];
  return std::sscanf(line.c_str(), "%15s %d %d", name, x, y) == 3;
}

TEST(Dial, WorkedExample640x480) {
  auto lines = DialTrace(MakeTime(2006, 3, 4, 10, 8, 30), 0.5, 640, 480);
  ASSERT_EQ(lines.size(), kDialCalls);
  EXPECT_EQ(lines[0], "Ellipse 90 10 550 470");
  EXPECT_EQ(Slice(lines, 1, 2), Segment(538, 240, 550, 240));  // three o'clock
  EXPECT_EQ(Slice(lines, kSecondHand, 2), Segment(294, 479, 320, 240));
  EXPECT_EQ(Slice(lines, kHourHand, 8),
            Kite(186, 149, 326, 230, 313, 249, 339, 252));
  EXPECT_EQ(Slice(lines, kMinuteHand, 8),
            Kite(481, 110, 326, 248, 313, 231, 302, 254));
  // "2006年3月 4日": 13 bytes, a space before the single-digit day.
  EXPECT_EQ(lines[kCaption], "TextOutA 240 360 32303036944E338C8E203493FA");
}

TEST(Dial, TwelveTicksFromThreeOClockClockwise) {
  auto lines = DialTrace(MakeTime(2006, 3, 4, 10, 8, 30), 0.5, 640, 480);
  ASSERT_EQ(lines.size(), kDialCalls);
  int ticks = 0;
  for (std::size_t i = 1; i < kSecondHand; i += 2) {
    ASSERT_EQ(lines[i].rfind("MoveToEx ", 0), 0u) << lines[i];
    ASSERT_EQ(lines[i + 1].rfind("LineTo ", 0), 0u) << lines[i + 1];
    ++ticks;
  }
  EXPECT_EQ(ticks, 12);
  // Six o'clock (tick 3) and nine o'clock (tick 6) on the centre column and
  // row; twelve o'clock (tick 9) one pixel left of the centre column, where
  // the cosine of the accumulated angle is a tiny negative number.
  EXPECT_EQ(Slice(lines, 1 + 3 * 2, 2), Segment(320, 458, 320, 470));
  EXPECT_EQ(Slice(lines, 1 + 6 * 2, 2), Segment(102, 240, 90, 240));
  EXPECT_EQ(Slice(lines, 1 + 9 * 2, 2), Segment(319, 22, 319, 10));
}

TEST(Dial, SecondHandAtSecondZeroPointsStraightUp) {
  struct Case {
    int width, height;
    int cx, cy, length;
  };
  for (Case c : {Case{640, 480, 320, 240, 241}, Case{1279, 801, 639, 400, 409},
                 Case{300, 1000, 150, 500, 147}}) {
    auto lines = DialTrace(MakeTime(2020, 1, 1, 0, 0, 0), 0.0, c.width,
                           c.height);
    ASSERT_EQ(lines.size(), kDialCalls);
    EXPECT_EQ(Slice(lines, kSecondHand, 2),
              Segment(c.cx, c.cy - c.length, c.cx, c.cy))
        << c.width << "x" << c.height;
  }
}

TEST(Dial, FractionOfOneOrMoreIsNotClamped) {
  // 30 tenths at second 0 is half a turn: the hand points straight down.
  auto lines = DialTrace(MakeTime(2020, 1, 1, 0, 0, 0), 30.0, 640, 480);
  ASSERT_EQ(lines.size(), kDialCalls);
  int x = 0, y = 0;
  ASSERT_TRUE(PointOf(lines[kSecondHand], &x, &y));
  EXPECT_NEAR(x, 320, 1);
  EXPECT_NEAR(y, 240 + 241, 1);

  // Fraction 1.0 carries the hand past the next second-mark's position.
  auto at10 = DialTrace(MakeTime(2020, 1, 1, 0, 0, 10), 1.0, 640, 480);
  auto at11 = DialTrace(MakeTime(2020, 1, 1, 0, 0, 11), 0.0, 640, 480);
  int x10 = 0, y10 = 0, x11 = 0, y11 = 0;
  ASSERT_TRUE(PointOf(at10[kSecondHand], &x10, &y10));
  ASSERT_TRUE(PointOf(at11[kSecondHand], &x11, &y11));
  EXPECT_NEAR(x10, x11, 1);
  EXPECT_NEAR(y10, y11, 1);
}

// The circle's box and the caption's position for odd and tiny client areas;
// sizes under 20 pixels give a zero or negative radius and an inverted box.
TEST(Dial, CircleAndCaptionPlacementBySize) {
  struct Case {
    int width, height;
    const char* ellipse;
    const char* captionAt;
  };
  const Case cases[] = {
      {640, 480, "Ellipse 90 10 550 470", "TextOutA 240 360 "},
      {1279, 801, "Ellipse 249 10 1029 790", "TextOutA 559 600 "},
      {300, 1000, "Ellipse 10 360 290 640", "TextOutA 70 750 "},
      {20, 20, "Ellipse 10 10 10 10", "TextOutA -70 15 "},
      {19, 40, "Ellipse 10 21 8 19", "TextOutA -71 30 "},
      {1, 1, "Ellipse 10 10 -10 -10", "TextOutA -80 0 "},
      {0, 0, "Ellipse 10 10 -10 -10", "TextOutA -80 0 "},
  };
  for (const Case& c : cases) {
    auto lines = DialTrace(MakeTime(2006, 3, 4, 10, 8, 30), 0.5, c.width,
                           c.height);
    ASSERT_EQ(lines.size(), kDialCalls) << c.width << "x" << c.height;
    EXPECT_EQ(lines[0], c.ellipse) << c.width << "x" << c.height;
    EXPECT_EQ(lines[kCaption].rfind(c.captionAt, 0), 0u)
        << c.width << "x" << c.height << ": " << lines[kCaption];
  }
}

TEST(Dial, ZeroSizedClientAreaDrawsAroundTheOrigin) {
  // r = -10: the ticks and hands point through (0, 0) to the other side.
  auto lines = DialTrace(MakeTime(2006, 3, 4, 10, 8, 30), 0.5, 0, 0);
  ASSERT_EQ(lines.size(), kDialCalls);
  EXPECT_EQ(Slice(lines, 1, 2), Segment(-9, 0, -10, 0));
  EXPECT_EQ(lines[kSecondHand + 1], "LineTo 0 0");
}

// Caption bytes: year and day padded to two characters, the month never.
// Records far outside real dates are formed without int overflow and cut to
// the 31 bytes that fit, never inside a double-byte character.
TEST(Dial, CaptionBytes) {
  struct Case {
    int tmYear, tmMon, tmMday;
    const char* hex;
  };
  const Case cases[] = {
      // 2006年3月 4日
      {106, 2, 4, "32303036944E338C8E203493FA"},
      // 2024年12月25日
      {124, 11, 25, "32303234944E31328C8E323593FA"},
      // 2009年9月 9日
      {109, 8, 9, "32303039944E398C8E203993FA"},
      // year 5: padded to " 5"
      {-1895, 0, 10, "2035944E318C8E313093FA"},
      // tm_year + 1900 beyond INT_MAX: 2147485547年1月 1日
      {INT_MAX, 0, 1, "32313437343835353437944E318C8E203193FA"},
      // exactly 31 bytes: 2147485547年2147483648月10000日
      {INT_MAX, INT_MAX, 10000,
       "32313437343835353437944E"
       "323134373438333634388C8E"
       "313030303093FA"},
      // 32 bytes needed: the last character is dropped whole, not halved
      {INT_MAX, INT_MAX, 100000,
       "32313437343835353437944E"
       "323134373438333634388C8E"
       "313030303030"},
      // 39 bytes needed: cut to 31 inside the day's digits
      {INT_MIN, INT_MIN, INT_MIN,
       "2D32313437343831373438944E"
       "2D323134373438333634378C8E"
       "2D32313437"},
  };
  for (const Case& c : cases) {
    std::tm t{};
    t.tm_year = c.tmYear;
    t.tm_mon = c.tmMon;
    t.tm_mday = c.tmMday;
    auto lines = DialTrace(t, 0.0, 640, 480);
    ASSERT_EQ(lines.size(), kDialCalls);
    EXPECT_EQ(lines[kCaption], std::string("TextOutA 240 360 ") + c.hex)
        << c.tmYear << " " << c.tmMon << " " << c.tmMday;
  }
}

TEST(Dial, DrawsInTheSelectedPenAndCreatesNothing) {
  TracedBitmap bitmap(120, 100);
  HPEN red = CreatePen(PS_SOLID, 1, 0x0000FF);
  HGDIOBJ oldPen = SelectObject(bitmap.dc(), red);
  HGDIOBJ oldBrush = SelectObject(bitmap.dc(), GetStockObject(NULL_BRUSH));
  const auto before = kelvane::gdi::GetObjectCounts();
  bitmap.ClearTrace();

  kelvane::DrawDial(bitmap.dc(), MakeTime(2006, 3, 4, 10, 8, 30), 0.5, 120, 100);

  const auto after = kelvane::gdi::GetObjectCounts();
  EXPECT_EQ(after.Live(), before.Live());
  EXPECT_EQ(after.misuses, before.misuses);
  for (const std::string& line : bitmap.Lines()) {
    EXPECT_NE(line.rfind("SelectObject", 0), 0u) << line;
    EXPECT_NE(line.rfind("CreatePen", 0), 0u) << line;
  }
  // Red on black: the first pixel of the three-o'clock tick.
  EXPECT_EQ(bitmap.Pixel(98, 50), 0xFF0000u);
  SelectObject(bitmap.dc(), oldBrush);
  SelectObject(bitmap.dc(), oldPen);
  DeleteObject(red);
}

}  // namespace
