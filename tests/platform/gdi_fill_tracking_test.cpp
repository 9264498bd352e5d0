// A fill of a whole bitmap repaints only what was drawn since the previous
// whole fill of the same colour. Every way of writing pixels must leave the
// same bitmap as one whose fills always write everything (as a bitmap whose
// pixels were handed out is filled: the layer cannot track what is drawn there).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/win32.h"

namespace {

// An odd size: the last column and row of tiles are partial.
constexpr int kW = 37, kH = 29;

struct Bitmap {
  explicit Bitmap(bool exposed) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(nullptr, kW, kH);
    old = SelectObject(dc, bitmap);
    if (exposed) {
      kelvane::gdi::PixelView view;
      EXPECT_TRUE(kelvane::gdi::GetBitmapPixels(bitmap, &view));
    }
  }
  ~Bitmap() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

void FillAll(HDC dc, int stock) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(stock));
  PatBlt(dc, 0, 0, kW, kH, PATCOPY);
  SelectObject(dc, old);
}

void WithPen(HDC dc, COLORREF colour, const std::function<void()>& draw) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  draw();
  SelectObject(dc, old);
  DeleteObject(pen);
}

struct Case {
  const char* what;
  std::function<void(HDC)> draw;  // between two whole black fills
};

TEST(FillTracking, EveryWriteIsRepaintedByTheNextWholeFill) {
  const std::vector<Case> cases = {
      {"lines inside and crossing every edge",
       [](HDC dc) {
         WithPen(dc, RGB(255, 0, 0), [&] {
           MoveToEx(dc, 1, 1, nullptr);
           LineTo(dc, kW - 2, kH - 3);
           MoveToEx(dc, -10, 20, nullptr);
           LineTo(dc, kW + 10, 3);
           MoveToEx(dc, kW - 1, -5, nullptr);
           LineTo(dc, 30, kH + 4);
         });
       }},
      {"one-step segments in the last partial tiles and across the edges",
       [](HDC dc) {
         WithPen(dc, RGB(255, 0, 255), [&] {
           const int seg[][4] = {{kW - 1, kH - 1, kW, kH},   {kW - 1, 9, kW - 2, 10},
                                 {8, kH - 1, 7, kH},         {0, 0, -1, 1},
                                 {kW, 3, kW - 1, 3},         {15, 16, 16, 16}};
           for (const auto& s : seg) {
             MoveToEx(dc, s[0], s[1], nullptr);
             LineTo(dc, s[2], s[3]);
           }
         });
       }},
      {"an ellipse filled with a brush, an arc",
       [](HDC dc) {
         HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
         WithPen(dc, RGB(0, 255, 0), [&] {
           Ellipse(dc, 3, 4, 33, 28);
           Arc(dc, -20, -20, 60, 50, 0, 40, 40, 0);
         });
         SelectObject(dc, old);
       }},
      {"a part fill and a FillRect at the last partial tiles",
       [](HDC dc) {
         HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
         PatBlt(dc, 2, 3, 5, 7, PATCOPY);
         SelectObject(dc, old);
         HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
         RECT r{kW - 3, kH - 2, kW + 5, kH + 5};
         FillRect(dc, &r, blue);
         DeleteObject(blue);
       }},
      {"text and single pixels",
       [](HDC dc) {
         TextOutA(dc, 4, 6, "12", 2);
         SetPixel(dc, kW - 1, 0, RGB(1, 2, 3));
         SetPixel(dc, 0, kH - 1, RGB(4, 5, 6));
       }},
      {"a copy from another bitmap",
       [](HDC dc) {
         HDC src = CreateCompatibleDC(nullptr);
         HBITMAP b = CreateCompatibleBitmap(nullptr, 10, 10);
         HGDIOBJ old = SelectObject(src, b);
         FillAll(src, WHITE_BRUSH);
         BitBlt(dc, 30, 20, 10, 10, src, 0, 0, SRCCOPY);
         SelectObject(src, old);
         DeleteDC(src);
         DeleteObject(b);
       }},
      {"a copy within the bitmap itself",
       [](HDC dc) {
         SetPixel(dc, 1, 1, RGB(9, 9, 9));
         BitBlt(dc, 20, 15, 12, 12, dc, 0, 0, SRCCOPY);
       }},
  };
  // A new bitmap's first whole fill writes nothing (its memory is still
  // zero): in black it needs no writing, in white it is written when the
  // pixels are first used. Both must look like the fill that writes at once.
  for (int first : {BLACK_BRUSH, WHITE_BRUSH}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (first == BLACK_BRUSH ? ", on black" : ", on white"));
      Bitmap tracked(false), reference(true);
      for (Bitmap* b : {&tracked, &reference}) {
        FillAll(b->dc, first);
        c.draw(b->dc);
        // The drawing is there before the fill, on both.
      }
      int drawn = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          ASSERT_EQ(GetPixel(tracked.dc, x, y), GetPixel(reference.dc, x, y)) << x << "," << y;
          drawn += GetPixel(tracked.dc, x, y) != 0;
        }
      EXPECT_GT(drawn, 0);
      for (Bitmap* b : {&tracked, &reference}) FillAll(b->dc, BLACK_BRUSH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(GetPixel(tracked.dc, x, y), 0u) << x << "," << y;
    }
  }
}

TEST(FillTracking, WholeFillsOfANewBitmapLeaveItTheLastOnesColour) {
  // Fills before anything is drawn, then read back through each way in.
  struct Read {
    const char* how;
    std::function<COLORREF(Bitmap&)> pixel;  // of (kW - 1, kH - 1)
  };
  const std::vector<Read> reads = {
      {"GetPixel", [](Bitmap& b) { return GetPixel(b.dc, kW - 1, kH - 1); }},
      {"the handed-out pixels",
       [](Bitmap& b) {
         kelvane::gdi::PixelView view;
         EXPECT_TRUE(kelvane::gdi::GetBitmapPixels(b.bitmap, &view));
         const std::uint32_t p = view.pixels[(kH - 1) * view.stride + kW - 1];
         return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
       }},
      {"a copy into another bitmap",
       [](Bitmap& b) {
         Bitmap other(false);
         BitBlt(other.dc, 0, 0, kW, kH, b.dc, 0, 0, SRCCOPY);
         return GetPixel(other.dc, kW - 1, kH - 1);
       }},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.how);
    Bitmap b(false);
    FillAll(b.dc, BLACK_BRUSH);
    FillAll(b.dc, WHITE_BRUSH);
    EXPECT_EQ(r.pixel(b), RGB(255, 255, 255));
    Bitmap c(false);
    FillAll(c.dc, WHITE_BRUSH);
    FillAll(c.dc, BLACK_BRUSH);
    EXPECT_EQ(r.pixel(c), 0u);
  }
}

TEST(FillTracking, AnotherColourFillsEverything) {
  Bitmap b(false);
  FillAll(b.dc, BLACK_BRUSH);
  SetPixel(b.dc, 5, 5, RGB(255, 0, 0));
  FillAll(b.dc, WHITE_BRUSH);
  FillAll(b.dc, WHITE_BRUSH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(GetPixel(b.dc, x, y), RGB(255, 255, 255));
}

TEST(FillTracking, WritesThroughHandedOutPixelsAreRepainted) {
  Bitmap b(false);
  FillAll(b.dc, BLACK_BRUSH);
  kelvane::gdi::PixelView view;
  ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(b.bitmap, &view));
  FillAll(b.dc, BLACK_BRUSH);
  view.pixels[3 * view.stride + 30] = 0x123456;  // unseen by the layer
  FillAll(b.dc, BLACK_BRUSH);
  EXPECT_EQ(GetPixel(b.dc, 30, 3), 0u);
}

TEST(FillTracking, DrawingInAnotherDcIsRepaintedToo) {
  Bitmap b(false);
  FillAll(b.dc, BLACK_BRUSH);
  // The bitmap moves to a second DC, is drawn on there, and comes back.
  SelectObject(b.dc, b.old);
  HDC other = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(other, b.bitmap);
  WithPen(other, RGB(0, 0, 255), [&] {
    MoveToEx(other, 0, 7, nullptr);
    LineTo(other, kW, 7);
  });
  SelectObject(other, old);
  DeleteDC(other);
  SelectObject(b.dc, b.bitmap);
  EXPECT_EQ(GetPixel(b.dc, 10, 7), RGB(0, 0, 255)) << "the line is not where expected";
  FillAll(b.dc, BLACK_BRUSH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(GetPixel(b.dc, x, y), 0u) << x << "," << y;
}

}  // namespace
