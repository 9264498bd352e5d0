// The caption follows the X server's Xft.dpi resource: the resource's text
// read as X resource files are, the pixel size scaled from 16 at 96 dpi, and
// the running program's caption drawn at that size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "platform/gdi/text.h"
#include "platform/user/x11/xft_dpi.h"
#include "tests/desktop/desktop_support.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;
using user::x11::PixelSizeForDpi;
using user::x11::XftDpiFromResources;

TEST(XftDpiTest, ReadsTheResourceAsXrmDoes) {
  struct Case {
    const char* resources;
    double dpi;
  };
  const Case cases[] = {
      {nullptr, 0.0},
      {"", 0.0},
      {"Xft.antialias:\t1\n", 0.0},
      {"Xft.dpi:\t192\n", 192.0},
      {"Xft.antialias: 1\nXft.hinting: 1\nXft.dpi: 144\nXcursor.size: 48\n", 144.0},
      {"Xft.dpi: 120.5  \n", 120.5},
      {"*dpi: 108\n", 108.0},      // a loose binding matches too
      {"Xft.dpi: 96\nXft.dpi: 192\n", 192.0},  // the last one wins
      {"Xft.dpi: abc\n", 0.0},
      {"Xft.dpi: 96dpi\n", 0.0},
      {"Xft.dpi:\n", 0.0},
      {"Xft.dpi: 0\n", 0.0},
      {"Xft.dpi: -96\n", 0.0},
      {"Xft.dpi: nan\n", 0.0},
      {"Xft.dpi: inf\n", 0.0},
      {"Xft.dpi: 1e999\n", 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XftDpiFromResources(c.resources), c.dpi)
        << (c.resources ? c.resources : "(null)");
  }
}

TEST(XftDpiTest, PixelSizeScalesFromSixteenAtNinetySix) {
  const std::pair<double, int> cases[] = {
      {0.0, 16},   {96.0, 16},  {192.0, 32}, {144.0, 24}, {120.0, 20}, {288.0, 48},
      {100.0, 17},  // 16.67
      {110.0, 18},  // 18.33
      {72.0, 12},  {1.0, 1},    {1e9, 256},  {std::numeric_limits<double>::max(), 256},
  };
  for (const auto& [dpi, pixels] : cases) EXPECT_EQ(PixelSizeForDpi(dpi), pixels) << dpi;
}

// The caption's box height (the font's ascent plus descent) at a pixel size,
// as the text layer of this process measures it with the same face.
int CaptionHeightAt(int pixels) {
  gdi::text::SetPixelSize(pixels);
  int w = 0, h = 0;
  const char year[] = "\x94\x4e";  // 年
  gdi::text::Extent(year, 2, &w, &h);
  gdi::text::SetPixelSize(16);
  return h;
}

// The bounding box of the pure white pixels: the caption's opaque box is the
// only white in a frame.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
  int height() const { return top < 0 ? 0 : bottom - top + 1; }
};
Box WhiteBox(const Screenshot& shot) {
  Box b;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.Pixel(x, y) != 0xFFFFFF) continue;
      if (b.top < 0) b = {x, y, x, y};
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.bottom = y;
    }
  }
  return b;
}

struct DpiCase {
  const char* resources;  // the RESOURCE_MANAGER text, or nullptr for none
  int pixels;
};

void PrintTo(const DpiCase& c, std::ostream* os) {
  *os << (c.resources ? c.resources : "(no resources)") << " -> " << c.pixels << " px";
}

class CaptionDpiTest : public XvfbTest, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(CaptionDpiTest, RunningWindowDrawsTheCaptionAtTheScaledSize) {
  const DpiCase& c = GetParam();
  ASSERT_TRUE(gdi::text::HaveFont()) << "no font for the caption";
  int expected = CaptionHeightAt(c.pixels);
  ASSERT_GT(expected, 0);

  // As xrdb does: the resources are a string property on the root window,
  // read by each client when it connects.
  if (c.resources) {
    XChangeProperty(x(), DefaultRootWindow(x()), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(c.resources),
                    static_cast<int>(std::string(c.resources).size()));
    XSync(x(), False);
  }
  ChildProcess kelvane = Run("kelvane");
  ASSERT_TRUE(kelvane.started()) << kelvane.error();
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u) << kelvane.Describe() << "\n" << kelvane.Stderr();

  Box box;
  bool drawn = WaitUntil(
      [&] {
        box = WhiteBox(Capture(x(), w));
        return box.height() == expected;
      },
      5s);
  EXPECT_TRUE(drawn) << "caption box " << box.height() << " px high, expected " << expected
                     << " (font " << c.pixels << " px)";
  // The box is wider than high: a caption, not a white window.
  EXPECT_GT(box.right - box.left + 1, box.height());

  SendDeleteWindow(x(), w);
  EXPECT_TRUE(kelvane.Wait(5s)) << "kelvane did not close";
}

INSTANTIATE_TEST_SUITE_P(Dpi, CaptionDpiTest,
                         ::testing::Values(DpiCase{nullptr, 16},
                                           DpiCase{"Xft.antialias:\t1\nXft.dpi:\t192\n", 32},
                                           DpiCase{"Xft.dpi:\t144\n", 24}),
                         [](const auto& info) {
                           return "Pixels" + std::to_string(info.param.pixels);
                         });

// The menu entry's StartupWMClass is what a launcher matches the window by.
class DesktopEntryWindowTest : public XvfbTest {};

TEST_F(DesktopEntryWindowTest, StartupWMClassIsTheRunningWindowsClass) {
  std::string entry = ReadFile(std::string(KELVANE_SOURCE_DIR) +
                               "/data/org.kelvane.Kelvane.desktop");
  auto [found, wmClass] = DesktopEntryValue(entry, "StartupWMClass");
  ASSERT_TRUE(found);
  ChildProcess kelvane = Run("kelvane");
  ASSERT_TRUE(kelvane.started()) << kelvane.error();
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u) << kelvane.Describe() << "\n" << kelvane.Stderr();
  EXPECT_EQ(WmClass(x(), w).second, wmClass);
  SendDeleteWindow(x(), w);
  EXPECT_TRUE(kelvane.Wait(5s));
}

}  // namespace
}  // namespace kelvane::test
