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

using kelvane::gdi::BitmapPixels;
using kelvane::gdi::Rect;
using kelvane::gdi::WindowSurface;

// Records what the DC asks of the window and keeps a picture of it.
class FakeWindow : public WindowSurface {
 public:
  FakeWindow(int w, int h, std::uint64_t id = 0) : id_(id) { Resize(w, h); }
  void Resize(int w, int h) {
    w_ = w;
    h_ = h;
    shown_.assign(static_cast<std::size_t>(w) * h, 0xABCDEFu);
  }
  void GetSize(int* width, int* height) override {
    *width = w_;
    *height = h_;
  }
  bool GetClip(Rect* clip) override {
    if (!clipped) return false;
    *clip = clip_;
    return true;
  }
  void SetClip(const Rect& clip) {
    clipped = true;
    clip_ = clip;
  }
  std::uint64_t WindowId() override { return id_; }
  bool Present(const BitmapPixels& source, const std::vector<Rect>& rects, int dstX,
               int dstY) override {
    puts.push_back({source, rects, dstX, dstY});
    for (const Rect& r : rects) {
      EXPECT_GE(r.x, 0);
      EXPECT_GE(r.y, 0);
      EXPECT_LE(r.x + r.width, source.width);
      EXPECT_LE(r.y + r.height, source.height);
      EXPECT_GE(r.x + dstX, clipped ? clip_.x : 0);
      EXPECT_GE(r.y + dstY, clipped ? clip_.y : 0);
      EXPECT_LE(r.x + r.width + dstX, clipped ? clip_.x + clip_.width : w_);
      EXPECT_LE(r.y + r.height + dstY, clipped ? clip_.y + clip_.height : h_);
      if (::testing::Test::HasFailure()) return false;
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
          shown_[(y + dstY) * w_ + x + dstX] =
              source.pixels[static_cast<std::ptrdiff_t>(y) * source.stride + x];
    }
    return presents;
  }
  void FillRect(const Rect& r, std::uint32_t pixel) override {
    fills.push_back({r.x, r.y, r.width, r.height, pixel});
    ASSERT_GE(r.x, 0);
    ASSERT_GE(r.y, 0);
    ASSERT_LE(r.x + r.width, w_);
    ASSERT_LE(r.y + r.height, h_);
    for (int j = r.y; j < r.y + r.height; ++j)
      for (int i = r.x; i < r.x + r.width; ++i) shown_[j * w_ + i] = pixel;
  }
  std::uint32_t Shown(int x, int y) const { return shown_[y * w_ + x]; }

  struct Put {
    BitmapPixels source;
    std::vector<Rect> rects;
    int x, y;  // where the source's origin goes
  };
  struct Fill {
    int x, y, w, h;
    std::uint32_t pixel;
  };
  std::vector<Put> puts;
  std::vector<Fill> fills;
  bool presents = true;  // what Present answers
  bool clipped = false;

 private:
  std::uint64_t id_;
  int w_ = 0, h_ = 0;
  Rect clip_;
  std::vector<std::uint32_t> shown_;
};

TEST(GdiWindowDc, BitBltIsOnePresentOfTheSourceBitmapsOwnPixels) {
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
  EXPECT_EQ(p.source.pixels, view.pixels);  // no copy in between
  EXPECT_EQ(p.source.stride, view.stride);
  EXPECT_EQ(p.source.width, 40);
  EXPECT_EQ(p.source.height, 20);
  EXPECT_EQ(p.x, 23);  // source x 0 lands at 20 + 3
  EXPECT_EQ(p.y, -2);  // source y 4 lands at 2
  ASSERT_EQ(p.rects.size(), 1u);
  EXPECT_EQ(p.rects[0].x, 0);
  EXPECT_EQ(p.rects[0].y, 4);
  EXPECT_EQ(p.rects[0].width, 27);   // window edge at 50
  EXPECT_EQ(p.rects[0].height, 16);  // source bottom at 20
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
  // From the DC's scratch bitmap, the window's size, in ordinary memory.
  ASSERT_EQ(window.puts.size(), 1u);
  EXPECT_EQ(window.puts[0].source.width, 30);
  EXPECT_EQ(window.puts[0].source.height, 30);
  EXPECT_EQ(window.puts[0].source.memory, nullptr);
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
  ASSERT_EQ(window.puts[0].rects.size(), 1u);
  EXPECT_LE(window.puts[0].rects[0].x + window.puts[0].rects[0].width, 12);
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

// What a window shows, as the drawing layer keeps it: a blit that repeats
// the last one sends only the tiles drawn on since (the drawing of both
// frames), and whatever may have changed the window otherwise makes the next
// blit send the whole rectangle again.
class ShownPixels : public ::testing::Test {
 protected:
  // 8 x 6 tiles, the last row of tiles cut short.
  static constexpr int kW = 64, kH = 44;
  static constexpr std::uint64_t kWindow = 77;

  ShownPixels() : window_(kW, kH, kWindow) {
    wdc_ = kelvane::gdi::CreateWindowDC(&window_);
    mem_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(nullptr, kW, kH);
    old_ = SelectObject(mem_, bitmap_);
    pen_ = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    oldPen_ = SelectObject(mem_, pen_);
  }
  ~ShownPixels() override {
    SelectObject(mem_, oldPen_);
    SelectObject(mem_, old_);
    DeleteObject(pen_);
    DeleteObject(bitmap_);
    DeleteDC(mem_);
    DeleteDC(wdc_);
    kelvane::gdi::ForgetAllShownPixels();
  }
  // A frame: the whole bitmap cleared to black, a line, the whole blitted.
  void Frame(int x0, int y0, int x1, int y1, int stock = BLACK_BRUSH) {
    HGDIOBJ old = SelectObject(mem_, GetStockObject(stock));
    PatBlt(mem_, 0, 0, kW, kH, PATCOPY);
    SelectObject(mem_, old);
    MoveToEx(mem_, x0, y0, nullptr);
    LineTo(mem_, x1, y1);
    Blit();
  }
  void Blit() { BitBlt(wdc_, 0, 0, kW, kH, mem_, 0, 0, SRCCOPY); }
  // The last present's rectangles, "x,y wxh;" each.
  std::string LastRects() const {
    std::string s;
    if (window_.puts.empty()) return "none";
    for (const Rect& r : window_.puts.back().rects)
      s += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height) + ";";
    return s;
  }
  // Pixels of the window that are not the bitmap's.
  int Mismatches() const {
    int bad = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        bad += window_.Shown(x, y) != kelvane::gdi::PixelFromColorref(GetPixel(mem_, x, y));
    return bad;
  }

  FakeWindow window_;
  HDC wdc_;
  HDC mem_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  HPEN pen_;
  HGDIOBJ oldPen_;
};

TEST_F(ShownPixels, ABlitThatRepeatsTheLastSendsTheTilesOfBothFrames) {
  Frame(2, 2, 20, 2);
  EXPECT_EQ(LastRects(), "0,0 64x44;");  // nothing known yet
  Frame(56, 30, 63, 30);
  // The first frame's line (to be cleared) and this one's, a rectangle a run
  // of tiles; the rest of the window is left as it is.
  EXPECT_EQ(LastRects(), "0,0 24x8;56,24 8x8;");
  EXPECT_EQ(Mismatches(), 0);
  Frame(56, 30, 63, 30);
  EXPECT_EQ(LastRects(), "56,24 8x8;");
  EXPECT_EQ(Mismatches(), 0);
  // Cleared without drawing: the tiles the fill cleared, then nothing.
  HGDIOBJ old = SelectObject(mem_, GetStockObject(BLACK_BRUSH));
  PatBlt(mem_, 0, 0, kW, kH, PATCOPY);
  SelectObject(mem_, old);
  Blit();
  EXPECT_EQ(LastRects(), "56,24 8x8;");
  Blit();
  EXPECT_EQ(LastRects(), "");
  EXPECT_EQ(Mismatches(), 0);
}

TEST_F(ShownPixels, TwoDcsOfOneWindowShareWhatItShows) {
  FakeWindow other(kW, kH, kWindow);  // the same window
  HDC second = kelvane::gdi::CreateWindowDC(&other);
  Frame(2, 2, 20, 2);
  HGDIOBJ old = SelectObject(mem_, GetStockObject(BLACK_BRUSH));
  PatBlt(mem_, 0, 0, kW, kH, PATCOPY);
  SelectObject(mem_, old);
  BitBlt(second, 0, 0, kW, kH, mem_, 0, 0, SRCCOPY);
  EXPECT_EQ(other.puts.size(), 1u);
  EXPECT_EQ(other.puts.back().rects.size(), 1u);
  EXPECT_EQ(other.puts.back().rects[0].width, 24);  // the first DC's frame is known
  // A fill through the second DC: the first DC's next blit sends it all.
  RECT r{0, 0, 4, 4};
  FillRect(second, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Blit();
  EXPECT_EQ(LastRects(), "0,0 64x44;");
  DeleteDC(second);
}

TEST_F(ShownPixels, WhatMayHaveChangedTheWindowMakesTheNextBlitWhole) {
  struct Case {
    const char* name;
    std::function<void()> apply;  // between two frames
    std::function<void()> blit;   // the frame's blit, when not the usual
  };
  HBITMAP second = CreateCompatibleBitmap(nullptr, kW, kH);
  const Case cases[] = {
      {"forgotten", [] { kelvane::gdi::ForgetShownPixels(kWindow); }, nullptr},
      {"everything forgotten", [] { kelvane::gdi::ForgetAllShownPixels(); }, nullptr},
      {"filled through the window DC",
       [&] {
         RECT r{0, 0, 4, 4};
         FillRect(wdc_, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
       },
       nullptr},
      {"drawn on through the window DC", [&] { SetPixel(wdc_, 3, 3, RGB(0, 0, 255)); }, nullptr},
      {"another clean colour", [&] { Frame(1, 1, 2, 1, WHITE_BRUSH); }, nullptr},
      {"another bitmap in between",
       [&] {
         HGDIOBJ b = SelectObject(mem_, second);
         Blit();
         SelectObject(mem_, b);
       },
       nullptr},
      {"another place in between", [&] { BitBlt(wdc_, 1, 0, kW, kH, mem_, 0, 0, SRCCOPY); },
       nullptr},
      {"a blit cut short by the paint clip",
       [&] {
         window_.SetClip(Rect{0, 0, kW, 20});
         Blit();
         window_.clipped = false;
       },
       nullptr},
      {"a present that failed",
       [&] {
         window_.presents = false;
         Blit();
         window_.presents = true;
       },
       nullptr},
      {"pixels handed out",
       [&] {
         kelvane::gdi::PixelView view;
         ASSERT_TRUE(kelvane::gdi::GetBitmapPixels(bitmap_, &view));
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame(2, 2, 20, 2);
    Frame(40, 30, 50, 30);
    ASSERT_NE(LastRects(), "0,0 64x44;");  // known before
    c.apply();
    Frame(10, 20, 30, 20);
    EXPECT_EQ(LastRects(), "0,0 64x44;");
    EXPECT_EQ(Mismatches(), 0);
  }
  // Pixels handed out stay unknown: every blit sends all.
  Frame(10, 20, 30, 20);
  EXPECT_EQ(LastRects(), "0,0 64x44;");
  DeleteObject(second);
}

TEST(GdiWindowDc, WhatTheScreenShowsIsNeverKnown) {
  FakeWindow screen(32, 32);  // WindowId 0
  HDC wdc = kelvane::gdi::CreateWindowDC(&screen);
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 32, 32);
  HGDIOBJ old = SelectObject(mem, bitmap);
  for (int i = 0; i < 2; ++i) {
    PatBlt(mem, 0, 0, 32, 32, PATCOPY);
    BitBlt(wdc, 0, 0, 32, 32, mem, 0, 0, SRCCOPY);
    ASSERT_EQ(screen.puts.back().rects.size(), 1u);
    EXPECT_EQ(screen.puts.back().rects[0].width, 32);
    EXPECT_EQ(screen.puts.back().rects[0].height, 32);
  }
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  DeleteDC(wdc);
}

}  // namespace
