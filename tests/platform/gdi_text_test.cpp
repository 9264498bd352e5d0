/*
 * Draws text with TextOutA on bitmaps first painted blue, then sorts the pixels into box, ink and
 * untouched ground to check them against the size text::Extent reports. Tests that measure glyphs
 * skip themselves when HaveFont is false; those on refused calls, clipping and the missing font
 * run either way. Font file and pixel size are set without naming a DC, so a change made in one
 * test would reach later ones.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/gdi/text.h"
#include "platform/gdi_debug.h"
#include "platform/win32.h"
#include "tests/support/gdi_fixture.h"

namespace {

using kelvane::test::TracedBitmap;
namespace text = kelvane::gdi::text;

// RGB() puts red in the low byte, so RGB(0, 0, 255) is 0xFF0000 as a COLORREF, while Pixel reports
// the same blue as 0x0000FF.
constexpr std::uint32_t kBlue = 0x0000FF;  // 0x00RRGGBB

// A bitmap painted blue, so the white box and black glyphs stand out.
class BlueBitmap : public TracedBitmap {
 public:
  BlueBitmap(int w, int h) : TracedBitmap(w, h) {
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{0, 0, w, h};
    FillRect(dc(), &r, blue);
    DeleteObject(blue);
  }
  // What covers (x0, y0)-(x1, y1): 'w' white, 'k' black, 'b' blue, '?' else.
  std::string Count(int x0, int y0, int x1, int y1, int* white, int* black) const {
    // Collects the place of each pixel that is neither white nor black, as "x,y ", so a failure
    // shows where it is. An empty result means the area, right and bottom edges excluded, holds
    // just the two colours.
    std::string other;
    *white = *black = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        std::uint32_t p = Pixel(x, y);
        if (p == 0xFFFFFFu)
          ++*white;
        else if (p == 0)
          ++*black;
        else
          other += std::to_string(x) + "," + std::to_string(y) + " ";
      }
    return other;
  }
  int CountOf(std::uint32_t pixel) const {
    int n = 0;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) n += Pixel(x, y) == pixel;
    return n;
  }
};

TEST(GdiText, BlackGlyphsOnAWhiteBoxOfTheExtentAtTheTopLeftCorner) {
  if (!text::HaveFont()) GTEST_SKIP() << "no font installed";
  const char* samples[] = {"Hi", "2006", "\x94\x4E\x33\x8C\x8E"};  // "年3月"
  for (const char* s : samples) {
    int len = static_cast<int>(std::string(s).size());
    int w = 0, h = 0;
    text::Extent(s, len, &w, &h);
    EXPECT_GE(h, 14) << s;
    EXPECT_LE(h, 20) << s;
    EXPECT_GT(w, 0) << s;
    // Text at (3, 4) leaves a blue margin of 3 left, 4 above, 7 right and 6 below, so drawing past
    // the box on any side lowers the blue count.
    BlueBitmap b(w + 10, h + 10);
    EXPECT_TRUE(TextOutA(b.dc(), 3, 4, s, len));
    int white = 0, black = 0;
    EXPECT_EQ(b.Count(3, 4, 3 + w, 4 + h, &white, &black), "") << s;
    EXPECT_EQ(white + black, w * h) << s;
    // len counts bytes: the five-byte, three-character sample needs more than 15 black pixels in
    // total.
    EXPECT_GT(black, 3 * len) << s;  // every character left some ink
    EXPECT_EQ(b.CountOf(kBlue), (w + 10) * (h + 10) - w * h) << s;
  }
}

TEST(GdiText, DoubleByteCharactersAreFullWidth) {
  if (!text::HaveFont()) GTEST_SKIP() << "no font installed";
  int narrow = 0, wide = 0, h = 0;
  text::Extent("11", 2, &narrow, &h);
  text::Extent("\x93\xFA", 2, &wide, &h);  // "日"
  // narrow spans two digits, so one double-byte character must exceed one and a half digits: with
  // narrow at 16, more than 12.
  EXPECT_GT(wide, narrow * 3 / 4);
  EXPECT_GE(wide, 14);
  EXPECT_LE(wide, 18);
}

TEST(GdiText, InvalidBytesDrawAReplacementMarkAndTheRestStillShows) {
  if (!text::HaveFont()) GTEST_SKIP() << "no font installed";
  int a = 0, bad = 0, both = 0, h = 0;
  text::Extent("A", 1, &a, &h);
  text::Extent("\xFF", 1, &bad, &h);
  // The literal is split because a hex escape takes in every hex digit after it, and 'A' is one.
  text::Extent("A\xFF" "A", 3, &both, &h);
  EXPECT_GT(bad, 0);
  EXPECT_EQ(both, 2 * a + bad);
  for (const char* s : {"\xFF", "\x80", "\x81", "\x85\x40"}) {
    int len = static_cast<int>(std::string(s).size());
    int w = 0;
    text::Extent(s, len, &w, &h);
    BlueBitmap b(40, 30);
    EXPECT_TRUE(TextOutA(b.dc(), 0, 0, s, len));
    int white = 0, black = 0;
    EXPECT_EQ(b.Count(0, 0, w, h, &white, &black), "");
    EXPECT_GT(black, 4) << "a visible mark for " << len << " byte(s)";
  }
}

TEST(GdiText, RefusedCallsDrawNothing) {
  BlueBitmap b(20, 20);
  EXPECT_FALSE(TextOutA(b.dc(), 0, 0, nullptr, 3));
  EXPECT_FALSE(TextOutA(b.dc(), 0, 0, "abc", -1));
  EXPECT_FALSE(TextOutA(b.dc(), 0, 0, "abc", INT_MIN));
  EXPECT_FALSE(TextOutA(b.dc(), 0, 0, "abc", INT_MAX));  // never read that far
  // With a length of 0 the pointer does not matter: the call succeeds, and still draws nothing.
  EXPECT_TRUE(TextOutA(b.dc(), 0, 0, nullptr, 0));
  EXPECT_TRUE(TextOutA(b.dc(), 0, 0, "abc", 0));
  EXPECT_EQ(b.CountOf(kBlue), 400);
}

TEST(GdiText, AnyPositionIsClipped) {
  BlueBitmap b(20, 20);
  // Covers positions wholly outside, partly outside and inside; near INT_MAX, adding the text's
  // width or height to the position would overflow an int.
  const int far[] = {INT_MIN, -30, -3, 5, 19, INT_MAX - 5, INT_MAX};
  for (int x : far)
    for (int y : far) EXPECT_TRUE(TextOutA(b.dc(), x, y, "\x93\xFA" "ab", 4));
  int white = 0, black = 0;
  EXPECT_EQ(b.Count(0, 0, 20, 20, &white, &black), "");
  EXPECT_GT(white, 0);
}

TEST(GdiText, WithoutAFontTheWhiteBoxStillAppears) {
  text::UseFontFile("/nonexistent/font.ttf");
  ASSERT_FALSE(text::HaveFont());
  BlueBitmap b(40, 20);
  EXPECT_TRUE(TextOutA(b.dc(), 2, 1, "ab\x93\xFA", 4));  // two narrow, one wide
  int white = 0, black = 0;
  // The box without a font is 8 pixels per narrow character and 16 per wide one, 16 high: 8 + 8 +
  // 16 = 32.
  EXPECT_EQ(b.Count(2, 1, 2 + 32, 1 + 16, &white, &black), "");
  EXPECT_EQ(white, 32 * 16);
  EXPECT_EQ(b.CountOf(kBlue), 40 * 20 - 32 * 16);
  text::UseFontFile("");
}

TEST(GdiText, PixelSizeIsSettable) {
  if (!text::HaveFont()) GTEST_SKIP() << "no font installed";
  int w16 = 0, h16 = 0, w32 = 0, h32 = 0;
  text::Extent("\x93\xFA", 2, &w16, &h16);
  text::SetPixelSize(32);
  text::Extent("\x93\xFA", 2, &w32, &h32);
  // Sets the size back for later tests; the final comparison shows that 16 was also the size in
  // force at the start.
  text::SetPixelSize(16);
  EXPECT_NEAR(h32, 2 * h16, 2);
  EXPECT_NEAR(w32, 2 * w16, 2);
  int again = 0;
  text::Extent("\x93\xFA", 2, &again, &h16);
  EXPECT_EQ(again, w16);
}

}  // namespace
