// Back buffers made compatible with a window DC: in MIT-SHM memory when the
// server has the extension (and it is not switched off), in ordinary memory
// otherwise; either way a BitBlt to the window shows exactly the buffer's
// pixels, and drawing into the buffer right after a blit never changes what
// that blit showed. What a window shows stays the buffer's whole picture when
// only the tiles changed since the last blit are sent, and after whatever
// leaves the window's pixels unknown.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <ostream>
#include <random>
#include <string>

#include "platform/gdi_debug.h"
#include "platform/win32.h"
#include "platform/win32_extras.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

namespace kelvane::test {
namespace {

// Neither side a whole number of tiles.
constexpr int kW = 124, kH = 90;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// How the buffer's memory is chosen in one case.
struct Setup {
  const char* name;
  bool serverHasShm;
  bool switchedOff;  // KELVANE_NO_MIT_SHM=1
  bool expectShared;
  int depth = 24;
};

void PrintTo(const Setup& s, std::ostream* os) { *os << s.name; }

class SharedBufferTest : public XvfbTest, public ::testing::WithParamInterface<Setup> {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions o;
    if (!GetParam().serverHasShm) o.extraArgs = {"-extension", "MIT-SHM"};
    o.depth = GetParam().depth;
    return o;
  }
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure()) return;
    setenv("DISPLAY", server().display().c_str(), 1);
    if (GetParam().switchedOff)
      setenv(user::kNoSharedMemoryVariable, "1", 1);
    else
      unsetenv(user::kNoSharedMemoryVariable);
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "shmtest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    hwnd_ = CreateWindowExA(0, "shmtest", "shm", WS_POPUP, 0, 0, kW, kH, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    Pump(100);
    window_ = GetDC(hwnd_);
    buffer_ = CreateCompatibleDC(window_);
    bitmap_ = CreateCompatibleBitmap(window_, kW, kH);
    oldBitmap_ = SelectObject(buffer_, bitmap_);
  }
  void TearDown() override {
    if (buffer_) {
      SelectObject(buffer_, oldBitmap_);
      DeleteDC(buffer_);
      DeleteObject(bitmap_);
    }
    if (window_) ReleaseDC(hwnd_, window_);
    unsetenv(user::kNoSharedMemoryVariable);
    user::CloseWindowLayer();
    XvfbTest::TearDown();
  }

  void Pump(int ms) {
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      XSync(x(), False);
      timespec pause{0, 2000000};
      nanosleep(&pause, nullptr);
      clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
  }

  // A picture that shows a misplaced source or destination: a colour per
  // quadrant of the buffer and a diagonal line, changed by `variant`.
  void DrawPicture(int variant) {
    const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0),
                                 RGB(255, 255, 0)};
    for (int q = 0; q < 4; ++q) {
      HBRUSH brush = CreateSolidBrush(colours[(q + variant) % 4]);
      RECT r{(q % 2) * kW / 2, (q / 2) * kH / 2, (q % 2 + 1) * kW / 2, (q / 2 + 1) * kH / 2};
      FillRect(buffer_, &r, brush);
      DeleteObject(brush);
    }
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(buffer_, pen);
    MoveToEx(buffer_, 0, variant, nullptr);
    LineTo(buffer_, kW - 1, kH - 1);
    SelectObject(buffer_, old);
    DeleteObject(pen);
  }
  std::uint32_t BufferPixel(int px, int py) const {
    return gdi::PixelFromColorref(GetPixel(buffer_, px, py));
  }
  // Pixels of the window that differ from the buffer moved by (dx, dy), in at (x0, y0) of the window.
  // the w x h rectangle at (x0, y0) of the window. A 16-bit screen keeps the
  // top 5, 6 and 5 bits of each colour.
  int Mismatches(const Screenshot& shot, int x0, int y0, int w, int h, int dx, int dy) const {
    const std::uint32_t bits = GetParam().depth == 16 ? 0xF8FCF8u : 0xFFFFFFu;
    int bad = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        bad += (shot.Pixel(x, y) & bits) != (BufferPixel(x + dx, y + dy) & bits);
    return bad;
  }
  Screenshot Shown() { return Capture(x(), reinterpret_cast<std::uintptr_t>(hwnd_)); }

  HWND hwnd_ = nullptr;
  HDC window_ = nullptr;
  HDC buffer_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
};

TEST_P(SharedBufferTest, MemoryFollowsTheServerAndTheSwitch) {
  EXPECT_EQ(gdi::IsSharedWithDisplay(bitmap_), GetParam().expectShared);
  // A bitmap made for a memory DC never is.
  HBITMAP plain = CreateCompatibleBitmap(buffer_, 8, 8);
  EXPECT_FALSE(gdi::IsSharedWithDisplay(plain));
  DeleteObject(plain);
}

TEST_P(SharedBufferTest, BlitShowsTheBufferWholeAndInPart) {
  DrawPicture(0);
  const long putsBefore = user::SharedMemoryPuts();
  BitBlt(window_, 0, 0, kW, kH, buffer_, 0, 0, SRCCOPY);
  Pump(50);
  Screenshot whole = Capture(x(), reinterpret_cast<std::uintptr_t>(hwnd_));
  ASSERT_EQ(whole.width, kW);
  EXPECT_EQ(Mismatches(whole, 0, 0, kW, kH, 0, 0), 0);
  EXPECT_EQ(user::SharedMemoryPuts() - putsBefore, GetParam().expectShared ? 1 : 0);

  // Part of the buffer, from an offset, to another place; partly outside.
  DrawPicture(1);
  BitBlt(window_, 20, 10, kW, 30, buffer_, 7, 33, SRCCOPY);
  Pump(50);
  Screenshot part = Capture(x(), reinterpret_cast<std::uintptr_t>(hwnd_));
  EXPECT_EQ(Mismatches(part, 20, 10, kW - 20, 30, -13, 23), 0);
  // Outside the copied rectangle the first picture stays.
  EXPECT_EQ(part.Pixel(5, 5), whole.Pixel(5, 5));
  EXPECT_EQ(part.Pixel(kW - 1, kH - 1), whole.Pixel(kW - 1, kH - 1));
}

TEST_P(SharedBufferTest, DrawingRightAfterABlitLeavesWhatItShowed) {
  DrawPicture(0);
  BitBlt(window_, 0, 0, kW, kH, buffer_, 0, 0, SRCCOPY);
  // At once, before the server may have read the buffer: the next frame.
  DrawPicture(2);
  Pump(50);
  Screenshot shot = Capture(x(), reinterpret_cast<std::uintptr_t>(hwnd_));
  ASSERT_EQ(shot.width, kW);
  // What is shown is the first picture, every pixel of it.
  DrawPicture(0);
  EXPECT_EQ(Mismatches(shot, 0, 0, kW, kH, 0, 0), 0);
}

// Our process's resident shared memory, in KiB (-1 when unknown).
long ResidentSharedKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssShmem:", 0) == 0) return std::stol(line.substr(9));
  return -1;
}

TEST_P(SharedBufferTest, ABackBufferTouchesOnlyThePagesDrawnOn) {
  if (!GetParam().expectShared) GTEST_SKIP() << "ordinary memory";
  const long before = ResidentSharedKiB();
  ASSERT_GE(before, 0);
  // A screen-sized buffer as the programs make one: white, then each frame
  // black with a little drawn, and shown.
  const int w = 1024, h = 768;
  HDC dc = CreateCompatibleDC(window_);
  HBITMAP big = CreateCompatibleBitmap(window_, w, h);
  ASSERT_NE(big, nullptr);
  HGDIOBJ old = SelectObject(dc, big);
  PatBlt(dc, 0, 0, w, h, PATCOPY);  // the initial brush: white
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  for (int frame = 0; frame < 3; ++frame) {
    PatBlt(dc, 0, 0, w, h, PATCOPY);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, 10, 10 + frame, nullptr);
    LineTo(dc, 200, 10 + frame);
    DeleteObject(SelectObject(dc, oldPen));
    BitBlt(window_, 0, 0, kW, kH, dc, 0, 0, SRCCOPY);
    Pump(10);
  }
  EXPECT_EQ(gdi::PixelFromColorref(GetPixel(dc, 100, 12)), 0xFF0000u);  // the last frame's line
  const long grown = ResidentSharedKiB() - before;
  // The buffer is 3 MiB; the drawing lies in its first page or two.
  EXPECT_LT(grown, 256) << "KiB of the buffer made resident";
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(big);
}

// Frames as a program draws them: the whole buffer cleared (mostly to one
// colour), a few shapes, the whole buffer blitted; the window checked after
// each blit.
class ShownPixelsTest : public SharedBufferTest {
 protected:
  void Clear(COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT all{0, 0, kW, kH};
    FillRect(buffer_, &all, brush);
    DeleteObject(brush);
  }
  void Line(int x0, int y0, int x1, int y1, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(buffer_, pen);
    MoveToEx(buffer_, x0, y0, nullptr);
    LineTo(buffer_, x1, y1);
    SelectObject(buffer_, old);
    DeleteObject(pen);
  }
  void RandomFrame(std::mt19937& rng) {
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const COLORREF colours[4] = {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 200, 80),
                                 RGB(40, 40, 255)};
    // Now and then another clear colour: every pixel changes.
    Clear(any(0, 9) == 0 ? RGB(0, 0, 96) : RGB(0, 0, 0));
    for (int n = any(0, 5); n > 0; --n) {
      const COLORREF c = colours[any(0, 3)];
      const int x0 = any(-20, kW + 20), y0 = any(-20, kH + 20);
      switch (any(0, 2)) {
        case 0:
          Line(x0, y0, any(-20, kW + 20), any(-20, kH + 20), c);
          break;
        case 1: {
          HBRUSH brush = CreateSolidBrush(c);
          HGDIOBJ old = SelectObject(buffer_, brush);
          Ellipse(buffer_, x0, y0, x0 + any(1, 40), y0 + any(1, 40));
          SelectObject(buffer_, old);
          DeleteObject(brush);
          break;
        }
        default: {
          HBRUSH brush = CreateSolidBrush(c);
          RECT r{x0, y0, x0 + any(1, 12), y0 + any(1, 12)};
          FillRect(buffer_, &r, brush);
          DeleteObject(brush);
        }
      }
    }
  }
  void BlitWhole() { BitBlt(window_, 0, 0, kW, kH, buffer_, 0, 0, SRCCOPY); }
  // The window shows the whole buffer.
  void ExpectShowsBuffer(const char* when) {
    Pump(10);
    Screenshot shot = Shown();
    ASSERT_EQ(shot.width, kW) << when;
    EXPECT_EQ(Mismatches(shot, 0, 0, kW, kH, 0, 0), 0) << when;
  }
  // Paints a square of the window from another client, unseen by the layer
  // (no exposure): only a full put covers it again.
  void PaintBehindItsBack(int px, int py) {
    GC gc = XCreateGC(x(), reinterpret_cast<std::uintptr_t>(hwnd_), 0, nullptr);
    XSetForeground(x(), gc, WhitePixel(x(), DefaultScreen(x())));
    XFillRectangle(x(), reinterpret_cast<std::uintptr_t>(hwnd_), gc, px, py, 4, 4);
    XFreeGC(x(), gc);
    XSync(x(), False);
  }


 public:
  // What leaves the window's pixels unknown (each paints something of the
  // window that no later tile covers).
  void Cover() {
    // Another client's window over ours, then gone: ours is exposed.
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(x(), DefaultScreen(x()));
    a.override_redirect = True;
    Window over = XCreateWindow(x(), DefaultRootWindow(x()), 10, 10, 60, 40, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(x(), over);
    XSync(x(), False);
    Pump(30);
    XDestroyWindow(x(), over);
    XSync(x(), False);
  }
  void HideAndShow() {
    PaintDesktop(x(), 0xFFFFFF);
    ShowWindow(hwnd_, SW_HIDE);
    Pump(30);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
  }
  void Resize() {
    // The corner kept through the resize holds a square no exposure repaints.
    PaintBehindItsBack(2, 2);
    MoveWindow(hwnd_, 0, 0, kW / 2, kH / 2, TRUE);
    Pump(30);
    MoveWindow(hwnd_, 0, 0, kW, kH, TRUE);
  }
  void FillThroughTheWindowDc() {
    RECT r{0, 0, 8, 8};
    FillRect(window_, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  void HandOutPixels() {
    gdi::PixelView view;
    ASSERT_TRUE(gdi::GetBitmapPixels(bitmap_, &view));
    view.pixels[3 * view.stride + 3] = 0xFFFFFFu;  // in a tile no frame draws
  }
};

TEST_P(ShownPixelsTest, AfterRandomFramesTheWindowIsTheBuffer) {
  std::mt19937 rng(17);
  for (int frame = 0; frame < 60; ++frame) {
    RandomFrame(rng);
    if (frame % 13 == 5) {
      // A part of the buffer somewhere else first: the next whole blit
      // cannot build on the last.
      BitBlt(window_, 9, 5, 40, 30, buffer_, 3, 17, SRCCOPY);
    }
    BlitWhole();
    ExpectShowsBuffer(("frame " + std::to_string(frame)).c_str());
    if (HasFailure()) break;
  }
}

TEST_P(ShownPixelsTest, AFrameSendsOnlyTheTilesChangedSinceTheLastBlit) {
  Clear(RGB(0, 0, 0));
  Line(10, 10, 50, 20, RGB(255, 0, 0));
  BlitWhole();
  Pump(10);
  PaintBehindItsBack(kW - 8, kH - 8);  // far from both frames' drawing
  Clear(RGB(0, 0, 0));
  Line(70, 60, 90, 80, RGB(0, 200, 80));
  BlitWhole();
  Pump(10);
  Screenshot shot = Shown();
  ASSERT_EQ(shot.width, kW);
  // The last frame's line is gone, this one's shown, the square untouched.
  EXPECT_EQ(Mismatches(shot, 0, 0, kW, kH - 8, 0, 0), 0);
  EXPECT_EQ(shot.Pixel(kW - 6, kH - 6), 0xFFFFFFu);
  // A clear in another colour changes every pixel: all are sent.
  Clear(RGB(0, 0, 96));
  BlitWhole();
  ExpectShowsBuffer("after a clear in another colour");
}

TEST_P(ShownPixelsTest, DrawingOnTheWindowAfterAPutOfSeveralRectanglesIsNotClippedToThem) {
  Clear(RGB(0, 0, 0));
  BlitWhole();
  Pump(10);
  // Two lines far apart: the put sends two rectangles.
  Clear(RGB(0, 0, 0));
  Line(4, 4, 20, 4, RGB(255, 0, 0));
  Line(90, 80, 110, 80, RGB(0, 200, 80));
  BlitWhole();
  Pump(10);
  RECT all{0, 0, kW, kH};
  FillRect(window_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Pump(10);
  Screenshot shot = Shown();
  ASSERT_EQ(shot.width, kW);
  int notWhite = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) notWhite += shot.Pixel(x, y) != 0xFFFFFFu;
  EXPECT_EQ(notWhite, 0);
}

TEST_P(ShownPixelsTest, AfterWhatLeavesTheWindowUnknownTheWholeBufferIsSent) {
  struct Case {
    const char* name;
    void (ShownPixelsTest::*apply)();
  };
  // Handing out the pixels lasts: it comes last.
  const Case cases[] = {{"covered and uncovered", &ShownPixelsTest::Cover},
                        {"hidden and shown", &ShownPixelsTest::HideAndShow},
                        {"resized", &ShownPixelsTest::Resize},
                        {"filled through the window DC", &ShownPixelsTest::FillThroughTheWindowDc},
                        {"pixels handed out", &ShownPixelsTest::HandOutPixels}};
  for (const Case& c : cases) {
    // Each case from a window known to be right: a frame in another clear
    // colour changes (and sends) every pixel.
    Clear(RGB(0, 0, 96));
    BlitWhole();
    Clear(RGB(0, 0, 0));
    Line(10, 10, 50, 20, RGB(0, 200, 80));
    BlitWhole();
    Pump(10);
    (this->*c.apply)();
    Pump(30);
    Clear(RGB(0, 0, 0));
    Line(40, 50, 60, 60, RGB(255, 0, 0));
    BlitWhole();
    ExpectShowsBuffer(c.name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ShownPixelsTest,
    ::testing::Values(Setup{"Shared", true, false, true},
                      Setup{"ServerWithoutShm", false, false, false},
                      Setup{"SwitchedOff", true, true, false},
                      Setup{"Converted16Bit", true, false, false, 16},
                      Setup{"Converted16BitWithoutShm", false, false, false, 16}),
    [](const ::testing::TestParamInfo<Setup>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Memory, SharedBufferTest,
    ::testing::Values(Setup{"Shared", true, false, true},
                      Setup{"ServerWithoutShm", false, false, false},
                      Setup{"SwitchedOff", true, true, false}),
    [](const ::testing::TestParamInfo<Setup>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvane::test
