// A monitor larger than the primary one: a 1280 x 800 laptop panel (primary)
// beside a 1920 x 1200 monitor, on one screen. A kelvane window maximised on
// the larger monitor by a window manager (openbox), and a preview host there,
// are painted whole, every pixel a frame's, and stay so after another window
// has covered part of them. (xscreensaver's savers, one on each monitor, are
// tested with xscreensaver, in xscreensaver_test.cpp.)
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/variant.h"
#include "tests/desktop/desktop_support.h"
#include "tests/desktop/saver_host.h"
#include "tests/support/frame_match.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

// The desktop's colour, in no pen of the picture: wherever a program leaves
// its window unpainted, the desktop (or a window that was over it) shows.
constexpr std::uint32_t kDesktop = 0xFF00FF;
constexpr int kPrimaryWidth = 1280, kPrimaryHeight = 800;
constexpr int kBigLeft = 1280, kBigWidth = 1920, kBigHeight = 1200;

class BiggerMonitorTest : public XvfbTest {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions options;
    options.width = kBigLeft + kBigWidth;
    options.height = kBigHeight;
    return options;
  }
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    SetMonitor(x(), "KELVANE-LAPTOP", 0, 0, kPrimaryWidth, kPrimaryHeight, true, true);
    SetMonitor(x(), "KELVANE-BIG", kBigLeft, 0, kBigWidth, kBigHeight, false);
    PaintDesktop(x(), kDesktop);
  }
  void TearDown() override {
    for (ChildProcess* p : {&program_, &windowManager_})
      if (p->started() && !p->Exited()) p->Kill();
    XvfbTest::TearDown();
  }

  SpawnOptions Utc() const {
    SpawnOptions options;
    options.env = {{"TZ", "UTC"}};
    return options;
  }

  // Maps a window of the desktop's colour over `w`'s area from (left, top)
  // on and takes it away again: `w` must paint what it uncovers.
  void CoverAndUncover(int left, int top, int width, int height) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = kDesktop;
    Window cover = XCreateWindow(x(), DefaultRootWindow(x()), left, top,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(x(), cover);
    XSync(x(), False);
    WaitUntil([&] { return CaptureRoot(x()).Pixel(left + width / 2, top + height / 2) == kDesktop; },
              2s);
    XDestroyWindow(x(), cover);
    XSync(x(), False);
  }

  ChildProcess program_, windowManager_;
  ScratchDir scratch_;
};

// Asks the window manager to maximise `w` (_NET_WM_STATE, as a pager would).
void Maximise(Display* dpy, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 2;  // from a pager
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureNotifyMask | SubstructureRedirectMask,
             &e);
  XSync(dpy, False);
}

TEST_F(BiggerMonitorTest, KelvaneMaximisedThereIsPaintedWhole) {
  std::string openbox = FindTool("openbox");
  ASSERT_FALSE(openbox.empty()) << "openbox is not installed (scripts/install-deps installs it)";
  SpawnOptions wm;
  wm.display = server().display();
  wm.env = {{"HOME", scratch_.path().string()}, {"XDG_CONFIG_HOME", scratch_.path().string()},
            {"XDG_CACHE_HOME", scratch_.path().string()}};
  windowManager_ = ChildProcess::Spawn(openbox, {"--sm-disable"}, wm);
  ASSERT_TRUE(windowManager_.started()) << windowManager_.error();
  ASSERT_TRUE(WaitUntil([&] { return !CardinalProperty(x(), DefaultRootWindow(x()),
                                                       "_NET_SUPPORTING_WM_CHECK").empty(); },
                        10s))
      << "openbox did not come up: " << windowManager_.Stderr();

  program_ = Start("kelvane", {}, Utc());
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u) << program_.Describe() << "\n" << program_.Stderr();
  // Onto the larger monitor, then maximised there.
  XMoveWindow(x(), w, kBigLeft + 200, 100);
  XSync(x(), False);
  ASSERT_TRUE(WaitUntil([&] { return Describe(x(), w).x >= kBigLeft; }, 5s));
  Maximise(x(), w);
  ASSERT_TRUE(WaitUntil(
      [&] {
        FoundWindow f = Describe(x(), w);
        return f.x >= kBigLeft && f.width > kPrimaryWidth && f.height > kPrimaryHeight;
      },
      5s))
      << "not maximised: " << Describe(x(), w).width << "x" << Describe(x(), w).height;

  EXPECT_TRUE(ShowsAWholeFrame(x(), w, kWindowVariant, "bigger-monitor-kelvane.ppm",
                               kPrimaryWidth, kPrimaryHeight));
  // A window moved over the part beyond the primary monitor's size leaves no
  // trace there.
  FoundWindow f = Describe(x(), w);
  CoverAndUncover(f.x + kPrimaryWidth, f.y + kPrimaryHeight / 2, f.width - kPrimaryWidth,
                  f.height - kPrimaryHeight / 2);
  EXPECT_TRUE(ShowsAWholeFrame(x(), w, kWindowVariant, "bigger-monitor-kelvane-uncovered.ppm",
                               kPrimaryWidth, kPrimaryHeight));
  EXPECT_FALSE(program_.Exited()) << program_.Describe() << "\n" << program_.Stderr();
}

TEST_F(BiggerMonitorTest, APreviewHostThereIsPaintedWhole) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = kDesktop;
  Window host = XCreateWindow(x(), DefaultRootWindow(x()), kBigLeft, 0, kBigWidth, kBigHeight, 0,
                              CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attrs);
  XMapWindow(x(), host);
  XSync(x(), False);
  program_ = Start("kelvane_saver", {"/p", std::to_string(host)}, Utc());
  ASSERT_TRUE(WaitUntil([&] { return ChildOfClass(x(), host, kSaverClass) != 0; }, 5s))
      << program_.Describe() << "\n" << program_.Stderr();
  EXPECT_TRUE(ShowsAWholeFrame(x(), host, kSaverVariant, "bigger-monitor-preview.ppm",
                               kPrimaryWidth, kPrimaryHeight));
  CoverAndUncover(kBigLeft + kPrimaryWidth, 0, kBigWidth - kPrimaryWidth, kBigHeight);
  EXPECT_TRUE(ShowsAWholeFrame(x(), host, kSaverVariant, "bigger-monitor-preview-uncovered.ppm",
                               kPrimaryWidth, kPrimaryHeight));
  EXPECT_FALSE(program_.Exited()) << program_.Describe() << "\n" << program_.Stderr();
}

}  // namespace
}  // namespace kelvane::test
