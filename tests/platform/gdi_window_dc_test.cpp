#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/gdi_debug.h"
#include "platform/gdi_trace.h"
#include "platform/win32.h"
#include "tests/support/gdi_fixture.h"

namespace {

using kelvane::gdi::WindowSurface;

// Records what the DC asks of the window and keeps a picture of it.
class FakeWindow : public WindowSurface {
 public:
  FakeWindow(int w, int h) { Resize(w, h); }
  void Resize(int w, int h) {
    w_ = w;
    h_ = h;
    shown_.assign(static_cast<std::size_t>(w) * h, 0xABCDEFu);
  }
  void GetSize(int* width, int* height) override {
    *width = w_;
    *height = h_;
  }
  void PutPixels(HBITMAP srcBitmap, const std::uint32_t* src, int srcStride, int dstX,
                 int dstY, int w, int h) override {
    puts.push_back({srcBitmap, src, srcStride, dstX, dstY, w, h});
    ASSERT_GE(dstX, 0);
    ASSERT_GE(dstY, 0);
    ASSERT_LE(dstX + w, w_);
    ASSERT_LE(dstY + h, h_);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        shown_[(dstY + y) * w_ + dstX + x] = src[static_cast<std::ptrdiff_t>(y) * srcStride + x];
  }
  void FillRect(int x, int y, int w, int h, std::uint32_t pixel) override {
    fills.push_back({x, y, w, h, pixel});
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    ASSERT_LE(x + w, w_);
    ASSERT_LE(y + h, h_);
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) shown_[j * w_ + i] = pixel;
  }
  std::uint32_t Shown(int x, int y) const { return shown_[y * w_ + x]; }

  struct Put {
    HBITMAP bitmap;
    const std::uint32_t* src;
    int stride, x, y, w, h;
  };
  struct Fill {
    int x, y, w, h;
    std::uint32_t pixel;
  };
  std::vector<Put> puts;
  std::vector<Fill> fills;

 private:
  int w_ = 0, h_ = 0;
  std::vector<std::uint32_t> shown_;
};

TEST(GdiWindowDc, BitBltIsOnePutPixelsIntoTheSourceBitmap) {
  FakeWindow window(50, 30);
  HDC wdc = kelvane::gdi::CreateWindowDC(&window);
  ASSERT_NE(wdc, nullptr);
  kelvane::test::TracedBitmap back(40, 20);
  SetPixel(back.dc(), 7, 4, RGB(255, 0, 0));
  kelvane::gdi::PixelView view;
  ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(back.bitmap(), &view));

  // Clipped on the left by the source, on the right by the window.
  EXPECT_TRUE(BitBlt(wdc, 20, 2, 100, 100, back.dc(), -3, 4, SRCCOPY));
  ASSERT_EQ(window.puts.size(), 1u);
  const FakeWindow::Put& p = window.puts[0];
  EXPECT_EQ(p.bitmap, back.bitmap());
  EXPECT_EQ(p.src, view.pixels + 4 * view.stride + 0);  // no copy in between
  EXPECT_EQ(p.stride, view.stride);
  EXPECT_EQ(p.x, 23);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.w, 27);  // window edge at 50
  EXPECT_EQ(p.h, 16);  // source bottom at 20
  EXPECT_EQ(window.Shown(23 + 7, 2), 0xFF0000u);
  EXPECT_TRUE(window.fills.empty());

  // Nothing left after clipping: no transfer at all.
  EXPECT_TRUE(BitBlt(wdc, 60, 0, 10, 10, back.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(window.puts.size(), 1u);
  // A window DC is not a source.
  EXPECT_FALSE(BitBlt(back.dc(), 0, 0, 5, 5, wdc, 0, 0, SRCCOPY));
  EXPECT_TRUE(DeleteDC(wdc));
}

TEST(GdiWindowDc, FillsGoStraightToTheWindowClipped) {
  FakeWindow window(20, 10);
  HDC wdc = kelvane::gdi::CreateWindowDC(&window);
  RECT r{-5, 5, 30, 50};
  EXPECT_NE(FillRect(wdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_TRUE(PatBlt(wdc, 3, 1, 2, 2, PATCOPY));  // the default white brush
  ASSERT_EQ(window.fills.size(), 2u);
  EXPECT_EQ(window.fills[0].x, 0);
  EXPECT_EQ(window.fills[0].y, 5);
  EXPECT_EQ(window.fills[0].w, 20);
  EXPECT_EQ(window.fills[0].h, 5);
  EXPECT_EQ(window.fills[0].pixel, 0u);
  EXPECT_EQ(window.fills[1].pixel, 0xFFFFFFu);
  EXPECT_TRUE(window.puts.empty());
  DeleteDC(wdc);
}

TEST(GdiWindowDc, LinesAndTextAreShownFromAScratchImage) {
  FakeWindow window(30, 30);
  HDC wdc = kelvane::gdi::CreateWindowDC(&window);
  std::string trace;
  ASSERT_TRUE(kelvane::gdi::StartTrace(wdc, &trace));
  HBRUSH blackBrush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT all{0, 0, 30, 30};
  FillRect(wdc, &all, blackBrush);
  HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
  HGDIOBJ old = SelectObject(wdc, green);
  MoveToEx(wdc, 2, 3, nullptr);
  LineTo(wdc, 12, 3);
  ASSERT_EQ(window.puts.size(), 1u);
  EXPECT_EQ(window.puts[0].bitmap, nullptr);
  for (int x = 0; x < 30; ++x)
    EXPECT_EQ(window.Shown(x, 3), (x >= 2 && x < 12) ? 0x00FF00u : 0u) << x;
  SelectObject(wdc, GetStockObject(NULL_BRUSH));
  Ellipse(wdc, 5, 5, 25, 25);
  EXPECT_EQ(window.Shown(5, 15), 0x00FF00u);
  EXPECT_EQ(window.Shown(15, 15), 0u);  // the fill seen earlier was kept
  EXPECT_EQ(window.Shown(2, 3), 0x00FF00u);
  EXPECT_EQ(GetPixel(wdc, 2, 3), CLR_INVALID);
  SelectObject(wdc, old);
  DeleteObject(green);
  EXPECT_EQ(kelvane::test::SplitLines(trace).size(), 8u) << trace;

  // After a resize the scratch image follows the window.
  window.Resize(12, 8);
  window.puts.clear();
  EXPECT_TRUE(TextOutA(wdc, 1, 1, "a", 1));
  ASSERT_EQ(window.puts.size(), 1u);
  EXPECT_LE(window.puts[0].x + window.puts[0].w, 12);
  EXPECT_EQ(window.Shown(1, 1), 0xFFFFFFu);
  kelvane::gdi::StopTrace(wdc);
  DeleteDC(wdc);
}

TEST(GdiWindowDc, HoldsNoBitmap) {
  FakeWindow window(4, 4);
  HDC wdc = kelvane::gdi::CreateWindowDC(&window);
  HBITMAP bmp = CreateCompatibleBitmap(wdc, 4, 4);
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(SelectObject(wdc, bmp), nullptr);
  kelvane::gdi::PixelView view;
  EXPECT_FALSE(kelvane::gdi::GetDCPixels(wdc, &view));
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteDC(wdc));
  EXPECT_EQ(kelvane::gdi::CreateWindowDC(nullptr), nullptr);
}

// Pixel memory the display may still be reading (BitmapMemory::busy): each
// Settle notes whether the pixels had changed since they were handed over.
class SharedMemory : public kelvane::gdi::BitmapMemory {
 public:
  SharedMemory(int w, int h) : store_(static_cast<std::size_t>(w) * h, 0u) {
    pixels = store_.data();
  }
  void HandOver() {
    handedOver_ = store_;
    busy = true;
  }
  void Settle() override {
    ++settles;
    changedWhileBusy = changedWhileBusy || store_ != handedOver_;
    busy = false;
  }
  bool ChangedSinceHandOver() const { return store_ != handedOver_; }
  int settles = 0;
  bool changedWhileBusy = false;

 private:
  std::vector<std::uint32_t> store_;
  std::vector<std::uint32_t> handedOver_;
};

class SharingWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  std::unique_ptr<kelvane::gdi::BitmapMemory> AllocateBitmap(int w, int h) override {
    auto m = std::make_unique<SharedMemory>(w, h);
    memory = m.get();
    return m;
  }
  SharedMemory* memory = nullptr;
};

TEST(GdiWindowDc, EveryDrawingCallWaitsForTheDisplayToReleaseSharedPixels) {
  SharingWindow window(40, 30);
  HDC wdc = kelvane::gdi::CreateWindowDC(&window);
  HDC mem = CreateCompatibleDC(wdc);
  HBITMAP bmp = CreateCompatibleBitmap(wdc, 40, 30);
  ASSERT_NE(window.memory, nullptr);
  HGDIOBJ oldBitmap = SelectObject(mem, bmp);
  HGDIOBJ oldPen = SelectObject(mem, GetStockObject(WHITE_PEN));
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  const RECT box{30, 20, 34, 24};
  const struct {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"one-pixel line", [&] { MoveToEx(mem, 5, 5, nullptr), LineTo(mem, 6, 6); }},
      {"longer line", [&] { MoveToEx(mem, 2, 9, nullptr), LineTo(mem, 20, 12); }},
      {"arc", [&] { Arc(mem, 10, 14, 20, 24, 0, 0, 0, 0); }},
      {"ellipse", [&] { Ellipse(mem, 22, 2, 30, 10); }},
      {"pixel", [&] { SetPixel(mem, 1, 1, RGB(1, 2, 3)); }},
      {"fill", [&] { FillRect(mem, &box, white); }},
  };
  for (const auto& c : cases) {
    SharedMemory& m = *window.memory;
    m.HandOver();
    const int settles = m.settles;
    c.draw();
    EXPECT_EQ(m.settles, settles + 1) << c.name;
    EXPECT_FALSE(m.changedWhileBusy) << c.name;
    EXPECT_TRUE(m.ChangedSinceHandOver()) << c.name;  // it did draw
  }
  SelectObject(mem, oldPen);
  SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  DeleteObject(bmp);
  DeleteDC(wdc);
}

}  // namespace
