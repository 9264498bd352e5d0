/*
 * Compares the text log of GDI calls with the full expected string, so a missing, extra or
 * reordered line fails. TracedBitmap supplies a DC with its log attached; the last test attaches a
 * string by hand to control when recording starts and ends. Colours appear as COLORREF values with
 * red in the low byte, and stock objects by name.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi_trace.h"
#include "platform/win32.h"
#include "tests/support/gdi_fixture.h"

namespace {

using kelvane::test::TracedBitmap;

TEST(GdiTrace, EveryLineKindIsWrittenByteExact) {
  TracedBitmap bmp(64, 48);
  HDC dc = bmp.dc();
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, red);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // Far larger than the 64 x 48 bitmap: the log must hold the arguments, not the clipped area.
  PatBlt(dc, 0, 0, 1920, 1080, PATCOPY);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Ellipse(dc, 90, 10, 550, 470);
  MoveToEx(dc, 538, 240, nullptr);
  LineTo(dc, 550, 240);
  Arc(dc, 70, 70, 130, 130, 129, 101, 129, 98);
  // Spelled in hex so the bytes do not depend on the source encoding; the 13 passed below leaves
  // out the terminating zero.
  const char caption[] = "\x32\x30\x30\x36\x94\x4E\x33\x8C\x8E\x20\x34\x93\xFA";
  TextOutA(dc, 240, 360, caption, 13);
  // Putting the old objects back is logged too, which shows the defaults of a new DC, and frees
  // the pen to be deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(red);
  EXPECT_EQ(bmp.trace(),
            "CreatePen 0x0000FF\n"
            "SelectObject pen 0x0000FF\n"
            "SelectObject brush BLACK_BRUSH\n"
            "PatBlt 0 0 1920 1080 PATCOPY\n"
            "SelectObject brush NULL_BRUSH\n"
            "Ellipse 90 10 550 470\n"
            "MoveToEx 538 240\n"
            "LineTo 550 240\n"
            "Arc 70 70 130 130 129 101 129 98\n"
            "TextOutA 240 360 32303036944E338C8E203493FA\n"
            "SelectObject brush WHITE_BRUSH\n"
            "SelectObject pen BLACK_PEN\n"
            "DeleteObject pen 0x0000FF\n");
}

TEST(GdiTrace, ArgumentsAreWrittenAsPassed) {
  TracedBitmap bmp(8, 8);
  HDC dc = bmp.dc();
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would not be
  // an int constant.
  Ellipse(dc, 30, 40, -10, -2147483647 - 1);  // inverted, extreme: not normalised
  // A raster operation logged without a name appears as eight hex digits, unlike PATCOPY.
  PatBlt(dc, -5, 3, -7, 2147483647, 0x00AA0029);
  SelectObject(dc, GetStockObject(WHITE_PEN));
  SelectObject(dc, GetStockObject(NULL_PEN));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));  // brushes are not created in the trace
  HGDIOBJ old = SelectObject(dc, green);
  SelectObject(dc, old);
  DeleteObject(green);
  EXPECT_EQ(bmp.trace(),
            "Ellipse 30 40 -10 -2147483648\n"
            "PatBlt -5 3 -7 2147483647 0x00AA0029\n"
            "SelectObject pen WHITE_PEN\n"
            "SelectObject pen NULL_PEN\n"
            "SelectObject brush 0x00FF00\n"
            "SelectObject brush WHITE_BRUSH\n"
            "DeleteObject brush 0x00FF00\n");
}

TEST(GdiTrace, TextBytesAreHexEvenWhenNotValidText) {
  TracedBitmap bmp(8, 8);
  // The length decides how much is logged, so the leading zero byte does not end the text.
  TextOutA(bmp.dc(), 1, 2, "\x00\xFF\x81", 3);
  TextOutA(bmp.dc(), 3, 4, "abc", 0);
  EXPECT_EQ(bmp.trace(), "TextOutA 1 2 00FF81\nTextOutA 3 4\n");
}

TEST(GdiTrace, PenCreationAndDeletionReachEveryAttachedTrace) {
  TracedBitmap a(4, 4), b(4, 4);
  // CreatePen and DeleteObject take no DC, so both logs get the lines; RGB(0x12, 0x34, 0x56) reads
  // 0x563412.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x12, 0x34, 0x56));
  DeleteObject(pen);
  const char* want = "CreatePen 0x563412\nDeleteObject pen 0x563412\n";
  EXPECT_EQ(a.trace(), want);
  EXPECT_EQ(b.trace(), want);
}

TEST(GdiTrace, StoppedOrDeletedDcRecordsNothingMore) {
  std::string out;
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(kelvane::gdi::StartTrace(dc, &out));
  MoveToEx(dc, 1, 2, nullptr);
  kelvane::gdi::StopTrace(dc);
  MoveToEx(dc, 3, 4, nullptr);
  // Attaching again keeps what the string already holds: the first MoveToEx line is still expected
  // at the end.
  ASSERT_TRUE(kelvane::gdi::StartTrace(dc, &out));
  DeleteDC(dc);
  // Pen calls reach every attached trace, so they would show up in out if DeleteDC had left it
  // attached.
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  DeleteObject(pen);
  EXPECT_EQ(out, "MoveToEx 1 2\n");
  EXPECT_FALSE(kelvane::gdi::StartTrace(dc, &out));
}

}  // namespace
