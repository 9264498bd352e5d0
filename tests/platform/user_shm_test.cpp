// Back buffers made compatible with a window DC: in MIT-SHM memory when the
// server has the extension (and it is not switched off), in ordinary memory
// otherwise; either way a BitBlt to the window shows exactly the buffer's
// pixels, and drawing into the buffer right after a blit never changes what
// that blit showed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

#include "platform/gdi_debug.h"
#include "platform/user_debug.h"
#include "platform/win32.h"
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>

namespace kelvane::test {
namespace {

constexpr int kW = 120, kH = 90;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// How the buffer's memory is chosen in one case.
struct Setup {
  const char* name;
  bool serverHasShm;
  bool switchedOff;  // KELVANE_NO_MIT_SHM=1
  bool expectShared;
};

void PrintTo(const Setup& s, std::ostream* os) { *os << s.name; }

class SharedBufferTest : public XvfbTest, public ::testing::WithParamInterface<Setup> {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions o;
    if (!GetParam().serverHasShm) o.extraArgs = {"-extension", "MIT-SHM"};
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
  // Pixels of the window that differ from the buffer moved by (dx, dy), in
  // the w x h rectangle at (x0, y0) of the window.
  int Mismatches(const Screenshot& shot, int x0, int y0, int w, int h, int dx, int dy) const {
    int bad = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) bad += shot.Pixel(x, y) != BufferPixel(x + dx, y + dy);
    return bad;
  }

  HWND hwnd_ = nullptr;
  HDC window_ = nullptr;
  HDC buffer_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
};

TEST_P(SharedBufferTest, MemoryFollowsTheServerAndTheSwitch) {
  EXPECT_EQ(user::IsSharedMemoryBitmap(bitmap_), GetParam().expectShared);
  // A bitmap made for a memory DC never is.
  HBITMAP plain = CreateCompatibleBitmap(buffer_, 8, 8);
  EXPECT_FALSE(user::IsSharedMemoryBitmap(plain));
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

INSTANTIATE_TEST_SUITE_P(
    Memory, SharedBufferTest,
    ::testing::Values(Setup{"Shared", true, false, true},
                      Setup{"ServerWithoutShm", false, false, false},
                      Setup{"SwitchedOff", true, true, false}),
    [](const ::testing::TestParamInfo<Setup>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvane::test
