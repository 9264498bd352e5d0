// The formats of bitmaps, as Windows gives them: a new memory DC holds a
// monochrome bitmap, so what is made compatible with it is monochrome too;
// DIB sections are 32-bit colour with pixels the caller can reach.
//
// Built for Windows as well (tests/windows) and run there under Wine, where
// the system's GDI answers: what the subset does the same is checked against
// it. What only the subset does (refusing what Windows would dither or
// convert, counting misuse) is checked on Linux alone.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/win32.h"
#ifndef _WIN32
#include "platform/gdi_debug.h"
#endif

namespace {

#ifndef _WIN32
using kelvane::gdi::GetObjectCounts;
#endif

// A bitmap's width and height.
SIZE SizeOf(HBITMAP bitmap) {
#ifdef _WIN32
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
#else
  kelvane::gdi::PixelView view;
  if (!kelvane::gdi::GetBitmapPixels(bitmap, &view)) return SIZE{0, 0};
  return SIZE{view.width, view.height};
#endif
}

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGrey = RGB(160, 160, 160);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A memory DC with `bitmap` selected, undone at the end of the scope.
struct Selected {
  Selected(HDC dc, HBITMAP bitmap) : dc(dc), old(SelectObject(dc, bitmap)) {}
  ~Selected() { Undo(); }
  void Undo() {
    if (dc) SelectObject(dc, old);
    dc = nullptr;
  }
  HDC dc;
  HGDIOBJ old;
};

void LineInPen(HDC dc, COLORREF colour, int y) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, 0, y, nullptr);
  LineTo(dc, 3, y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// A colour bitmap compatible with the screen: on Windows through the
// screen's DC, in the subset (which needs no display for it) with no DC.
HBITMAP CreateColourBitmap(int width, int height) {
#ifdef _WIN32
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  return bitmap;
#else
  return CreateCompatibleBitmap(nullptr, width, height);
#endif
}

BITMAPINFO TopDown32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Which bitmaps come out monochrome: the colours a pen draws in them tell.
TEST(BitmapFormat, CompatibleWithANewMemoryDcIsMonochromeAndWithColourIsColour) {
  HDC fresh = CreateCompatibleDC(nullptr);
  HDC holdingColour = CreateCompatibleDC(nullptr);
  HBITMAP colour = CreateColourBitmap(4, 4);
  HGDIOBJ firstOfColour = SelectObject(holdingColour, colour);
  void* bits = nullptr;
  BITMAPINFO info = TopDown32(4, 4);
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC holdingDib = CreateCompatibleDC(nullptr);
  HGDIOBJ firstOfDib = SelectObject(holdingDib, dib);

  struct Case {
    const char* what;
    HBITMAP bitmap;
    COLORREF redShowsAs;
  };
  const Case cases[] = {
      {"like a new memory DC", CreateCompatibleBitmap(fresh, 4, 4), 0},
      {"like a DC holding a colour bitmap", CreateCompatibleBitmap(holdingColour, 4, 4), kRed},
      {"like a DC holding a DIB section", CreateCompatibleBitmap(holdingDib, 4, 4), kRed},
      {"a zero side", CreateCompatibleBitmap(holdingColour, 0, 7), 0},
  };
  HDC dc = CreateCompatibleDC(nullptr);
  for (const Case& c : cases) {
    ASSERT_NE(c.bitmap, nullptr) << c.what;
    Selected in(dc, c.bitmap);
    LineInPen(dc, kRed, 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), c.redShowsAs) << c.what;
    SIZE size = SizeOf(c.bitmap);
    EXPECT_EQ(size.cx == 1 && size.cy == 1, c.bitmap == cases[3].bitmap) << c.what;
  }
  for (const Case& c : cases) DeleteObject(c.bitmap);
  DeleteDC(dc);
  DeleteDC(fresh);
  SelectObject(holdingDib, firstOfDib);
  DeleteDC(holdingDib);
  DeleteObject(dib);
  SelectObject(holdingColour, firstOfColour);
  DeleteDC(holdingColour);
  DeleteObject(colour);
}

// On a monochrome bitmap: pens are white only in white, SetPixel takes the
// nearer of the two and says so, brushes other than black and white are
// refused (Windows dithers them), a copy from colour keeps only white.
TEST(BitmapFormat, MonochromeHoldsOnlyBlackAndWhite) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(dc, 6, 6);
  Selected in(dc, mono);

  LineInPen(dc, kWhite, 0);
  LineInPen(dc, kGrey, 1);
  LineInPen(dc, RGB(254, 255, 255), 2);
  EXPECT_EQ(GetPixel(dc, 1, 0), kWhite);
  EXPECT_EQ(GetPixel(dc, 1, 1), 0u);
  EXPECT_EQ(GetPixel(dc, 1, 2), 0u);

  EXPECT_EQ(SetPixel(dc, 4, 4, kGrey), kWhite);
  EXPECT_EQ(GetPixel(dc, 4, 4), kWhite);
  EXPECT_EQ(SetPixel(dc, 5, 5, RGB(127, 128, 127)), 0u);  // 382 of 765: nearer black
  EXPECT_EQ(GetPixel(dc, 5, 5), 0u);

  RECT all{0, 0, 6, 6};
#ifndef _WIN32
  // Where Windows dithers, the subset refuses.
  const long misuses = GetObjectCounts().misuses;
  HBRUSH grey = CreateSolidBrush(kGrey);
  EXPECT_EQ(FillRect(dc, &all, grey), 0);
  HGDIOBJ oldBrush = SelectObject(dc, grey);
  EXPECT_FALSE(PatBlt(dc, 0, 0, 6, 6, PATCOPY));
  EXPECT_FALSE(Ellipse(dc, 0, 0, 6, 6));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(Ellipse(dc, 0, 0, 6, 6));  // an outline needs no brush
  SelectObject(dc, oldBrush);
  DeleteObject(grey);
  EXPECT_EQ(GetObjectCounts().misuses, misuses + 3);
  EXPECT_EQ(GetPixel(dc, 4, 4), kWhite);  // the refused fills drew nothing
#endif
  EXPECT_EQ(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  EXPECT_EQ(GetPixel(dc, 5, 5), kWhite);
  EXPECT_EQ(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  EXPECT_EQ(GetPixel(dc, 5, 5), 0u);

  // From colour: white stays white, every other colour becomes black.
  HDC src = CreateCompatibleDC(nullptr);
  HBITMAP colour = CreateColourBitmap(3, 1);
  Selected from(src, colour);
  SetPixel(src, 0, 0, kWhite);
  SetPixel(src, 1, 0, kGrey);
  SetPixel(src, 2, 0, kRed);
  EXPECT_TRUE(BitBlt(dc, 0, 3, 3, 1, src, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dc, 0, 3), kWhite);
  EXPECT_EQ(GetPixel(dc, 1, 3), 0u);
  EXPECT_EQ(GetPixel(dc, 2, 3), 0u);
  // And back into colour as it is.
  EXPECT_TRUE(BitBlt(src, 0, 0, 3, 1, dc, 0, 3, SRCCOPY));
  EXPECT_EQ(GetPixel(src, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(src, 1, 0), 0u);

  from.Undo();
  DeleteObject(colour);
  DeleteDC(src);
  in.Undo();
  DeleteObject(mono);
  DeleteDC(dc);
}

// The DC's pen follows the bitmap: the same red pen draws black into a
// monochrome bitmap and red again once a colour one is back.
TEST(BitmapFormat, ThePenIsMappedByTheBitmapSelectedNow) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(dc, 4, 1);
  HBITMAP colour = CreateColourBitmap(4, 1);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ oldPen = SelectObject(dc, red);
  HGDIOBJ first = SelectObject(dc, colour);
  SetPixel(dc, 0, 0, kWhite);
  SelectObject(dc, mono);
  SetPixel(dc, 0, 0, kWhite);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 2, 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
  SelectObject(dc, colour);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 2, 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
  SelectObject(dc, first);
  SelectObject(dc, oldPen);
  DeleteObject(red);
  DeleteObject(mono);
  DeleteObject(colour);
  DeleteDC(dc);
}

// A DIB section's pixels are the caller's too: what GDI draws is there at
// once, what the caller writes is what GDI reads, and a whole fill covers
// the caller's writes as well (the layer cannot skip what it did not see).
TEST(BitmapFormat, ADibSectionsPixelsAreSharedWithTheCaller) {
  constexpr int kW = 70, kH = 40;  // beyond one tile of the fill tracking
  BITMAPINFO info = TopDown32(kW, kH);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  ASSERT_NE(bits, nullptr);
  auto* pixels = static_cast<std::uint32_t*>(bits);
  HDC dc = CreateCompatibleDC(nullptr);
  Selected in(dc, dib);
  EXPECT_EQ(pixels[0], 0u);  // starts black

  HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  PatBlt(dc, 0, 0, kW, kH, PATCOPY);
  SetPixel(dc, 2, 1, kRed);
  GdiFlush();  // before reading the pixels, as Windows wants
  EXPECT_EQ(pixels[1 * kW + 2], 0x00FF0000u);  // 0x00RRGGBB, rows kW apart
  pixels[(kH - 1) * kW + (kW - 1)] = 0x0000FF00u;
  EXPECT_EQ(GetPixel(dc, kW - 1, kH - 1), RGB(0, 255, 0));
  PatBlt(dc, 0, 0, kW, kH, PATCOPY);
  GdiFlush();
  EXPECT_EQ(pixels[(kH - 1) * kW + (kW - 1)], 0u);
  EXPECT_EQ(pixels[1 * kW + 2], 0u);
  SelectObject(dc, brush);

  in.Undo();
  DeleteObject(dib);
  DeleteDC(dc);
}

#ifndef _WIN32
// The subset's one kind of DIB section.
TEST(BitmapFormat, DibSectionsOtherThanTopDown32BitAreRefused) {
  struct Case {
    const char* what;
    BITMAPINFO info;
    UINT usage;
    HANDLE section;
  };
  BITMAPINFO bottomUp = TopDown32(4, 4);
  bottomUp.bmiHeader.biHeight = 4;
  BITMAPINFO bits24 = TopDown32(4, 4);
  bits24.bmiHeader.biBitCount = 24;
  BITMAPINFO empty = TopDown32(0, 4);
  BITMAPINFO huge = TopDown32(40000, 2);
  static int someSection;
  const Case cases[] = {
      {"bottom up", bottomUp, DIB_RGB_COLORS, nullptr},
      {"24 bits", bits24, DIB_RGB_COLORS, nullptr},
      {"no width", empty, DIB_RGB_COLORS, nullptr},
      {"wider than a bitmap can be", huge, DIB_RGB_COLORS, nullptr},
      {"palette indexes", TopDown32(4, 4), 1, nullptr},
      {"in a file mapping", TopDown32(4, 4), DIB_RGB_COLORS, &someSection},
  };
  for (const Case& c : cases) {
    const kelvane::gdi::ObjectCounts before = GetObjectCounts();
    void* bits = &someSection;
    EXPECT_EQ(CreateDIBSection(nullptr, &c.info, c.usage, &bits, c.section, 0), nullptr)
        << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
    EXPECT_EQ(GetObjectCounts().bitmaps, before.bitmaps) << c.what;
    EXPECT_EQ(GetObjectCounts().misuses, before.misuses + 1) << c.what;
  }
}
#endif

}  // namespace
