/*
 * Checks the life of GDI objects: what a DC starts with, how selection swaps pens, brushes and
 * bitmaps, when deletion is allowed, and which handles and arguments are refused. The tests share
 * one set of object counters, so they take a snapshot first and compare differences, never
 * absolute values. Refused calls must return failure and, where the tests look, raise the misuse
 * count by one. An object has to be selected out of its DC, or the DC deleted, before DeleteObject
 * accepts it; cleanup follows that order.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gdi_debug.h"
#include "platform/win32.h"

namespace {

using kelvane::gdi::GetObjectCounts;
using kelvane::gdi::ObjectCounts;

// SelectObject returns what it displaced, so the first selection of a kind reveals the DC's
// default. The later selections hand back the test's own objects, which also frees them for
// deletion.
TEST(GdiObjects, NewDcHasBlackPenWhiteBrushAndDefaultBitmap) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  HBITMAP bmp = CreateCompatibleBitmap(dc, 3, 3);
  EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
  HGDIOBJ defaultBitmap = SelectObject(dc, bmp);
  ASSERT_NE(defaultBitmap, nullptr);
  // The displaced default is a real bitmap with readable pixels, 1 by 1, so a fresh DC already has
  // something to draw on.
  kelvane::gdi::PixelView view;
  ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(static_cast<HBITMAP>(defaultBitmap), &view));
  EXPECT_EQ(view.width, 1);
  EXPECT_EQ(view.height, 1);
  // Each kind replaces only its own kind.
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), pen);
  EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_BRUSH)), brush);
  EXPECT_EQ(SelectObject(dc, defaultBitmap), bmp);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiObjects, RefusedDeletesChangeNothingAndCountAsMisuse) {
  ObjectCounts before = GetObjectCounts();
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  EXPECT_FALSE(DeleteObject(pen));                          // selected
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock
  EXPECT_FALSE(DeleteObject(GetStockObject(NULL_BRUSH)));
  // Two stock deletes and one of a selected pen: three refusals, three misuses.
  EXPECT_EQ(GetObjectCounts().misuses, before.misuses + 3);
  // The refused pen still draws.
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 4, 1);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 3, 0);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));
  // Putting the old pen back ends the selection; the same DeleteObject that failed above now
  // succeeds.
  SelectObject(dc, oldPen);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(pen));  // already deleted
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  // Live() returns to its start although misuses rose by 4 (three refusals above plus the second
  // delete of the pen), so misuses are no part of it.
  ObjectCounts after = GetObjectCounts();
  EXPECT_EQ(after.Live(), before.Live());
  EXPECT_EQ(after.misuses, before.misuses + 4);
}

TEST(GdiObjects, DeleteDcLeavesItsBitmapAliveAndDeletable) {
  ObjectCounts before = GetObjectCounts();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 5, 5);
  SelectObject(dc, bmp);
  EXPECT_FALSE(DeleteObject(bmp));
  EXPECT_EQ(GetObjectCounts().bitmaps, before.bitmaps + 1);
  EXPECT_EQ(GetObjectCounts().dcs, before.dcs + 1);
  // The bitmap is still selected here. Deleting the DC ends that selection, which is why the
  // delete refused above succeeds below.
  EXPECT_TRUE(DeleteDC(dc));
  kelvane::gdi::PixelView view;
  EXPECT_TRUE(kelvane::gdi::GetBitmapPixels(bmp, &view));
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_EQ(GetObjectCounts().Live(), before.Live());
}

TEST(GdiObjects, DeadAndMadeUpHandlesAreRefusedAndCounted) {
  HDC dc = CreateCompatibleDC(nullptr);
  DeleteDC(dc);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  DeleteObject(pen);
  // A new object may reuse the slot: the old handle must stay dead.
  HPEN again = CreatePen(PS_SOLID, 1, 0);
  HDC dc2 = CreateCompatibleDC(nullptr);
  // Taken after the setup, so only the calls below count: nine drawing or copying calls, three
  // selections, two deletes, two creations and one GetPixel make 17.
  long misuses = GetObjectCounts().misuses;
  HDC madeUp = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x12345678));
  // A live pen's handle with a DC's kind in it (bits 24..27): its slot and
  // generation are right, its kind is not.
  HDC penAsDc = reinterpret_cast<HDC>(
      (reinterpret_cast<std::uintptr_t>(again) & ~(std::uintptr_t{0xF} << 24)) |
      (std::uintptr_t{1} << 24));
  EXPECT_FALSE(LineTo(dc, 1, 1));
  EXPECT_FALSE(MoveToEx(madeUp, 1, 1, nullptr));
  EXPECT_FALSE(LineTo(penAsDc, 1, 1));
  EXPECT_FALSE(MoveToEx(penAsDc, 1, 1, nullptr));
  EXPECT_FALSE(Ellipse(nullptr, 0, 0, 3, 3));
  EXPECT_FALSE(Arc(dc, 0, 0, 3, 3, 0, 0, 0, 0));
  EXPECT_FALSE(TextOutA(dc, 0, 0, "a", 1));
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, PATCOPY));
  // The destination is live and only the source is dead; one bad handle of the two is enough for a
  // refusal, counted once.
  EXPECT_FALSE(BitBlt(dc2, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(SelectObject(dc, again), nullptr);
  EXPECT_EQ(SelectObject(dc2, pen), nullptr);
  EXPECT_EQ(SelectObject(dc2, dc2), nullptr);  // a DC is not selectable
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteDC(dc));
  // A null DC is accepted as a reference elsewhere in these tests, but a dead one is not treated
  // as null.
  EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(dc, 2, 2), nullptr);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetObjectCounts().misuses, misuses + 17);
  // The pen and the second DC outlive all the refused calls made with them or with an altered copy
  // of the handle.
  EXPECT_TRUE(DeleteObject(again));
  EXPECT_TRUE(DeleteDC(dc2));
}

TEST(GdiObjects, ABitmapLivesInOneDcAtATime) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(a, 2, 2);
  HGDIOBJ oldA = SelectObject(a, bmp);
  // The refusal leaves the bitmap in the first DC. Once that DC gets its old bitmap back, the same
  // selection works and returns the second DC's default.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  SelectObject(a, oldA);
  HGDIOBJ oldB = SelectObject(b, bmp);
  EXPECT_NE(oldB, nullptr);
  SelectObject(b, oldB);
  EXPECT_TRUE(DeleteObject(bmp));
  DeleteDC(a);
  DeleteDC(b);
}

TEST(GdiObjects, BitmapSizes) {
  // A zero side gives a 1 by 1 bitmap, a negative one gives NULL. The limits are tested
  // separately: 32768 by 1 fails on its side alone, while 16384 by 16385 has legal sides but
  // exceeds 2^28 (16384 by 16384) by 16384 pixels.
  struct Case {
    int cx, cy;
    int wantW, wantH;  // 0: NULL
  } cases[] = {
      {7, 3, 7, 3},       {1, 1, 1, 1},         {0, 5, 1, 1},
      {5, 0, 1, 1},       {-1, 5, 0, 0},        {5, -2147483647 - 1, 0, 0},
      {2147483647, 2147483647, 0, 0},
      // Any side X allows, within an area of 2^28 pixels.
      {17000, 1000, 17000, 1000}, {1, 32767, 1, 32767}, {32768, 1, 0, 0},
      {16384, 16385, 0, 0},       {32767, 8193, 0, 0},
  };
  ObjectCounts before = GetObjectCounts();
  for (const Case& c : cases) {
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, c.cx, c.cy);
    if (c.wantW == 0) {
      EXPECT_EQ(bmp, nullptr) << c.cx << "x" << c.cy;
      continue;
    }
    kelvane::gdi::PixelView view;
    ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(bmp, &view)) << c.cx << "x" << c.cy;
    EXPECT_EQ(view.width, c.wantW);
    EXPECT_EQ(view.height, c.wantH);
    EXPECT_EQ(view.pixels[0], 0u);  // new bitmaps are black
    EXPECT_TRUE(DeleteObject(bmp));
  }
  EXPECT_EQ(GetObjectCounts().Live(), before.Live());
}

TEST(GdiObjects, StockObjects) {
  for (int i : {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, BLACK_PEN, WHITE_PEN, NULL_PEN})
    EXPECT_NE(GetStockObject(i), nullptr) << i;
  // Repeated calls must return the same handle, or comparing a displaced object with a stock one
  // would prove nothing.
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_NE(GetStockObject(WHITE_BRUSH), GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(GetStockObject(-1), nullptr);
  // Win32 leaves 9 unassigned, just after NULL_PEN (8).
  EXPECT_EQ(GetStockObject(9), nullptr);
}

// The subset draws with solid one-pixel pens only, and copies and fills with
// one operation each: anything else is refused and counted, never drawn as
// something it was not asked to be.
TEST(GdiObjects, WhatTheSubsetLacksIsRefusedAndCounted) {
  struct Pen {
    int style, width;
    bool made;
  } pens[] = {
      {PS_SOLID, 1, true}, {PS_SOLID, 0, true},  // width 0: one pixel
      {PS_SOLID, 2, false}, {PS_SOLID, -1, false},
      {1, 1, false}, {2, 1, false}, {5, 0, false},  // dashed, dotted, null
  };
  for (const Pen& p : pens) {
    ObjectCounts before = GetObjectCounts();
    HPEN pen = CreatePen(p.style, p.width, RGB(255, 255, 255));
    EXPECT_EQ(pen != nullptr, p.made) << p.style << " " << p.width;
    EXPECT_EQ(GetObjectCounts().misuses, before.misuses + (p.made ? 0 : 1))
        << p.style << " " << p.width;
    if (pen == nullptr) continue;
    // Both widths draw the same one-pixel line.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 5, 3);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, 0, 1, nullptr);
    // LineTo leaves out its end point, so aiming at x = 5 paints columns 0 to 4, the full row.
    // Rows 0 and 2 must stay black, which shows the line is one pixel thick.
    LineTo(dc, 5, 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(GetPixel(dc, x, y), y == 1 ? RGB(255, 255, 255) : 0u) << p.width;
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBmp);
    DeleteObject(pen);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  HDC dc = CreateCompatibleDC(nullptr);
  long misuses = GetObjectCounts().misuses;
  // The DC is valid and holds its default bitmap, so the operation code is the only ground for
  // refusal. The same arguments with SRCCOPY and PATCOPY succeed below and add no misuse.
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, 0x00EE0086));  // SRCPAINT
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, 0x005A0049));             // PATINVERT
  EXPECT_EQ(GetObjectCounts().misuses, misuses + 2);
  EXPECT_TRUE(BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(PatBlt(dc, 0, 0, 1, 1, PATCOPY));
  EXPECT_EQ(GetObjectCounts().misuses, misuses + 2);
  DeleteDC(dc);
}

}  // namespace
