// kelvane_saver under a real X server, driven by real input.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <signal.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr char kSaverClass[] = "WindowsScreenSaverClass";
constexpr char kCoverClass[] = "WindowsScreenSaverCover";
// Red, the dial's pen (COLORREF 0x0000FF), as a screen pixel.
constexpr std::uint32_t kRed = 0xFF0000;

class SaverTest : public XvfbTest {
 protected:
  ChildProcess StartSaver(const std::vector<std::string>& args, SpawnOptions options = {}) {
    ChildProcess saver = Run("kelvane_saver", args, options);
    EXPECT_TRUE(saver.started()) << saver.error();
    return saver;
  }

  // Runs xdotool against this server.
  void Xdotool(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.display = server().display();
    ChildProcess tool = ChildProcess::Spawn("/usr/bin/xdotool", args, options);
    ASSERT_TRUE(tool.Wait(5s)) << "xdotool did not finish";
    EXPECT_EQ(tool.exitCode(), 0) << tool.Stderr();
  }

  // The full-screen saver's window once it is mapped, holds both grabs
  // (another client's grab attempt then fails) and has the input focus, or 0.
  Window WaitForFullScreen(ChildProcess& saver) {
    Window w = WaitForWindow(x(), kSaverClass, 5s);
    if (w == 0) return 0;
    bool grabbed = WaitUntil(
        [&] {
          Window root = DefaultRootWindow(x());
          int pointer = XGrabPointer(x(), root, False, 0, GrabModeAsync, GrabModeAsync, None,
                                     None, CurrentTime);
          if (pointer == GrabSuccess) XUngrabPointer(x(), CurrentTime);
          int keyboard = XGrabKeyboard(x(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
          if (keyboard == GrabSuccess) XUngrabKeyboard(x(), CurrentTime);
          Window focus = 0;
          int revert;
          XGetInputFocus(x(), &focus, &revert);
          return pointer == AlreadyGrabbed && keyboard == AlreadyGrabbed && focus == w;
        },
        5s);
    EXPECT_TRUE(grabbed) << "the saver holds no pointer and keyboard grab, or not the focus";
    EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
    return w;
  }

  // The full-screen saver's covers once there are `count` of them mapped.
  std::vector<Window> WaitForCovers(size_t count) {
    std::vector<Window> covers;
    WaitUntil(
        [&] {
          covers = WindowsOfClass(x(), kCoverClass);
          return covers.size() == count &&
                 std::all_of(covers.begin(), covers.end(),
                             [&](Window c) { return Describe(x(), c).mapped; });
        },
        3s);
    EXPECT_EQ(covers.size(), count);
    return covers;
  }

  // A host window for the preview, as a display-settings program would make.
  Window CreateHost(int width, int height, long eventMask = 0) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(x(), DefaultScreen(x()));
    attrs.event_mask = eventMask;
    Window host = XCreateWindow(x(), DefaultRootWindow(x()), 40, 30, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XMapWindow(x(), host);
    XSync(x(), False);
    return host;
  }

  static std::vector<Window> Children(Display* dpy, Window w) {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
      out.assign(children, children + count);
      if (children) XFree(children);
    }
    return out;
  }

  static Window ParentOf(Display* dpy, Window w) {
    Window root, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count) && children) XFree(children);
    return parent;
  }

  // The preview child of `host` once it is mapped, or 0.
  Window WaitForPreview(Window host) {
    Window found = 0;
    WaitUntil(
        [&] {
          for (Window c : Children(x(), host)) {
            if (WmClass(x(), c).second == kSaverClass && Describe(x(), c).mapped) {
              found = c;
              return true;
            }
          }
          return false;
        },
        5s);
    return found;
  }

  // Until `w` shows the dial's red somewhere.
  bool WaitForPicture(Window w) {
    return WaitUntil([&] { return Capture(x(), w).CountColour(kRed) > 0; }, 3s);
  }

  // Checks that `saver` is still running after a short while.
  void ExpectKeepsRunning(ChildProcess& saver, int ms = 400) {
    SleepMs(ms);
    XSync(x(), False);
    EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
  }

  void ExpectEndsWith(ChildProcess& saver, int code) {
    ASSERT_TRUE(saver.Wait(3s)) << "the saver is still running";
    EXPECT_EQ(saver.exitCode(), code) << saver.Describe() << "\n" << saver.Stderr();
  }
};

// ---- modes and exit codes ----------------------------------------------------

TEST_F(SaverTest, ModesThatShowNothingExitAtOnce) {
  Window host = CreateHost(152, 112);
  XUnmapWindow(x(), host);  // so a child mapped into it would not be viewable either
  Window gone = CreateHost(10, 10);
  XDestroyWindow(x(), gone);
  // Map notifications for every top-level window and for children of the host.
  XSelectInput(x(), DefaultRootWindow(x()), SubstructureNotifyMask);
  XSelectInput(x(), host, SubstructureNotifyMask);
  XSync(x(), False);
  const std::string id = std::to_string(host);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{}, 0},
      {{"/c"}, 0},
      {{"C"}, 0},
      {{"/c:" + id}, 0},
      {{"/a"}, 255},
      {{"-a", id}, 255},
      {{"/x"}, 255},
      {{"/1"}, 255},
      {{"/\x82\x93"}, 255},  // a full-width letter in code page 932
      {{"\xff"}, 255},
      {{"/p"}, 255},
      {{"/p:" + id}, 255},
      {{"/p", "0"}, 255},
      {{"/p", std::to_string(gone)}, 255},
      {{"/p", "99999999999999999999999999"}, 255},
      // The host's id plus 2^32: a handle wider than a window id must not be
      // cut down to the host's.
      {{"/p", std::to_string(host + (1ull << 32))}, 255},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE("arguments " + shown);
    ChildProcess saver = StartSaver(c.args);
    ASSERT_TRUE(saver.Wait(3s)) << "still running";
    EXPECT_EQ(saver.exitCode(), c.exitCode) << saver.Describe() << "\n" << saver.Stderr();
    EXPECT_EQ(DrainMapNotifies(x()), 0) << "a window was shown";
  }
}

TEST_F(SaverTest, FullScreenStartsForEachSpellingOfS) {
  for (const char* arg : {"s", "/s", "-S", "/-S"}) {
    SCOPED_TRACE(arg);
    ChildProcess saver = StartSaver({arg});
    ASSERT_NE(WaitForFullScreen(saver), 0u);
    Xdotool({"key", "space"});
    ExpectEndsWith(saver, 0);
    // The window goes with the process before the next start.
    ASSERT_TRUE(WaitUntil([&] { return WindowsOfClass(x(), kSaverClass).empty(); }, 2s));
  }
}

// ---- full screen ---------------------------------------------------------------

TEST_F(SaverTest, FullScreenCoversThePrimaryScreenAndDraws) {
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);

  FoundWindow found = Describe(x(), w);
  EXPECT_EQ(found.x, 0);
  EXPECT_EQ(found.y, 0);
  EXPECT_EQ(found.width, 1024);
  EXPECT_EQ(found.height, 768);
  EXPECT_EQ(StringProperty(x(), w, "WM_NAME"), "Screen Saver");
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(x(), w, &attrs));
  EXPECT_TRUE(attrs.override_redirect) << "the saver must stay above every window";
  EXPECT_EQ(ParentOf(x(), w), DefaultRootWindow(x()));

  ASSERT_TRUE(WaitForPicture(w));
  Screenshot first = CaptureRoot(x());
  EXPECT_GT(first.CountNotBlack(), 2000);
  // Ten frames a second: the second hand and the gears move.
  SleepMs(350);
  Screenshot later = CaptureRoot(x());
  EXPECT_GT(first.Differences(later), 0);
  EXPECT_FALSE(saver.Exited());
}

// Two monitors side by side, the primary one to the right and lower down.
class SaverOnTwoMonitorsTest : public SaverTest {
 protected:
  test::XvfbOptions ServerOptions() const override {
    test::XvfbOptions options;
    options.width = 1600;
    options.height = 900;
    return options;
  }
  void AddMonitor(const char* name, int left, int top, int width, int height, bool primary) {
    test::SetMonitor(x(), name, left, top, width, height, primary, false);
  }
};

TEST_F(SaverOnTwoMonitorsTest, FullScreenCoversThePrimaryMonitor) {
  AddMonitor("KELVANE-LEFT", 0, 0, 800, 900, false);
  AddMonitor("KELVANE-RIGHT", 800, 120, 800, 600, true);
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  FoundWindow found = Describe(x(), w);
  EXPECT_EQ(found.x, 800);
  EXPECT_EQ(found.y, 120);
  EXPECT_EQ(found.width, 800);
  EXPECT_EQ(found.height, 600);
  ASSERT_TRUE(WaitForPicture(w));
  // Nothing is drawn outside the primary monitor.
  Screenshot root = CaptureRoot(x());
  int outside = 0;
  for (int y = 0; y < root.height; ++y)
    for (int x = 0; x < root.width; ++x)
      if (x < 800 || y < 120 || y >= 720) outside += root.Pixel(x, y) != 0;
  EXPECT_EQ(outside, 0);
}

TEST_F(SaverTest, SecondFullScreenStartLeavesOneSaver) {
  ChildProcess first = StartSaver({"/s"});
  Window w = WaitForFullScreen(first);
  ASSERT_NE(w, 0u);
  // Something else came on top of it in the meantime.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  Window cover = XCreateWindow(x(), DefaultRootWindow(x()), 0, 0, 100, 100, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
  XMapRaised(x(), cover);
  XSync(x(), False);

  ChildProcess second = StartSaver({"/s"});
  ExpectEndsWith(second, 0);
  EXPECT_EQ(WindowsOfClass(x(), kSaverClass), std::vector<Window>{w});
  // The running saver is on top again.
  std::vector<Window> stack = Children(x(), DefaultRootWindow(x()));
  auto position = [&](Window which) { return std::find(stack.begin(), stack.end(), which); };
  EXPECT_GT(position(w), position(cover));
  ExpectKeepsRunning(first, 200);
}

TEST_F(SaverTest, WaitsForAGrabThatAnotherClientHoldsForAMoment) {
  Window root = DefaultRootWindow(x());
  ASSERT_EQ(XGrabKeyboard(x(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  ASSERT_EQ(XGrabPointer(x(), root, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime),
            GrabSuccess);
  XSync(x(), False);
  ChildProcess saver = StartSaver({"/s"});
  SleepMs(300);
  // It does not blank before it holds both.
  EXPECT_EQ(WaitForWindow(x(), kSaverClass, 0ms), 0u);
  XUngrabKeyboard(x(), CurrentTime);
  XUngrabPointer(x(), CurrentTime);
  XSync(x(), False);
  ASSERT_NE(WaitForFullScreen(saver), 0u);
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
}

TEST_F(SaverTest, SmallMovementsAddUpUntilTheyPassFourPixels) {
  Xdotool({"mousemove", "200", "150"});
  ChildProcess saver = StartSaver({"/s"});
  ASSERT_NE(WaitForFullScreen(saver), 0u);

  // 3 right and 1 down from the anchor, in two steps: 4 pixels, no more.
  Xdotool({"mousemove", "202", "150"});
  ExpectKeepsRunning(saver, 200);
  Xdotool({"mousemove", "203", "151"});
  ExpectKeepsRunning(saver);
  // One pixel further away from the anchor.
  Xdotool({"mousemove", "204", "151"});
  ExpectEndsWith(saver, 0);
}

TEST_F(SaverTest, MovingBackAndForthWithinFourPixelsKeepsIt) {
  Xdotool({"mousemove", "300", "300"});
  ChildProcess saver = StartSaver({"/s"});
  ASSERT_NE(WaitForFullScreen(saver), 0u);
  for (const char* xy : {"304 300", "300 304", "296 300", "300 296", "302 302", "300 300"}) {
    std::string s(xy);
    Xdotool({"mousemove", s.substr(0, 3), s.substr(4)});
  }
  ExpectKeepsRunning(saver);
  Xdotool({"mousemove", "297", "298"});
  ExpectEndsWith(saver, 0);
}

TEST_F(SaverTest, KeyOrButtonPressEndsIt) {
  const std::vector<std::string> inputs[] = {
      {"key", "a"}, {"key", "Escape"}, {"key", "alt+Tab"},
      {"click", "1"}, {"click", "2"}, {"click", "3"},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input[0] + " " + input[1]);
    ChildProcess saver = StartSaver({"/s"});
    ASSERT_NE(WaitForFullScreen(saver), 0u);
    Xdotool(input);
    ExpectEndsWith(saver, 0);
    ASSERT_TRUE(WaitUntil([&] { return WindowsOfClass(x(), kSaverClass).empty(); }, 2s));
  }
}

// Once its window has gone, the process ends at once: on a slow or busy
// display every round trip costs time, and after the window's destruction the
// process waits for at most one answer (the focus given back), not one for
// each focus event that comes in after the window went. Here each round trip
// costs 20 ms.
TEST_F(SaverTest, OnASlowLinkTheProcessEndsWithin100MsOfItsWindow) {
  constexpr int kDelayMs = 10;
  XProxy proxy(server().display(), std::chrono::milliseconds(kDelayMs));
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  SpawnOptions options;
  options.display = proxy.display();
  ChildProcess saver = StartSaver({"/s"}, options);
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(WaitForPicture(w)) << saver.Describe() << "\n" << saver.Stderr();
  XSelectInput(x(), DefaultRootWindow(x()), SubstructureNotifyMask);
  XSync(x(), False);

  Xdotool({"key", "space"});
  // The window's going, as this (fast) connection sees it, then the process's end.
  auto gone = std::chrono::steady_clock::time_point{};
  ASSERT_TRUE(WaitUntil(
      [&] {
        while (XPending(x()) > 0) {
          XEvent e;
          XNextEvent(x(), &e);
          if (e.type == DestroyNotify && e.xdestroywindow.window == w)
            gone = std::chrono::steady_clock::now();
        }
        return gone != std::chrono::steady_clock::time_point{};
      },
      5s))
      << "the window did not go: " << saver.Describe();
  while (!saver.Exited() && std::chrono::steady_clock::now() - gone < 5s)
    std::this_thread::sleep_for(1ms);
  auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - gone);
  ASSERT_TRUE(saver.Exited()) << "still running";
  EXPECT_EQ(saver.exitCode(), 0) << saver.Describe() << "\n" << saver.Stderr();
  EXPECT_LT(lived.count(), 100) << "the process lived " << lived.count()
                                << " ms after its window went";

  // The answers it waited for once it had asked for the window's destruction.
  constexpr int kDestroyWindow = 4;
  std::vector<ProxiedConnection> connections = proxy.Connections();
  ASSERT_FALSE(connections.empty());
  const ProxiedConnection& c = connections.back();
  std::vector<ProxiedRequest> destroys = c.Find(kDestroyWindow);
  auto destroy = std::find_if(destroys.begin(), destroys.end(),
                              [&](const ProxiedRequest& r) { return r.Word(4) == w; });
  ASSERT_NE(destroy, destroys.end()) << "no DestroyWindow of the saver's window";
  int after = c.WaitsBefore(1e12) - c.WaitsBefore(destroy->atServerMs);
  EXPECT_LE(after, 1) << "round trips after the window's destruction";
}

// Another client moving the focus (a window manager focusing a new window)
// takes no input from the saver: it holds the keyboard, so it runs on, a key
// still ends it, and the focus stays where that client put it.
TEST_F(SaverTest, AnotherClientTakingTheFocusLeavesItRunningAndTheFocusThere) {
  Window editor = CreateHost(200, 100);
  XSetInputFocus(x(), editor, RevertToParent, CurrentTime);
  XSync(x(), False);
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  // The focus is taken only once the saver has come up whole: until its
  // window's mapping has been seen it takes the focus (again) itself, and a
  // focus moved away before that is taken back. Its first frame is drawn
  // after that point.
  ASSERT_TRUE(WaitForPicture(w)) << saver.Describe() << "\n" << saver.Stderr();
  Window other = CreateHost(50, 50);
  XSetInputFocus(x(), other, RevertToParent, CurrentTime);
  XSync(x(), False);
  ExpectKeepsRunning(saver);
  Window root = DefaultRootWindow(x());
  EXPECT_EQ(XGrabKeyboard(x(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
            AlreadyGrabbed);
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
  Window focus = 0;
  int revert;
  XGetInputFocus(x(), &focus, &revert);
  EXPECT_EQ(focus, other);
}

// Input that really goes elsewhere ends it: its window unmapped by another
// client takes its grabs with it.
TEST_F(SaverTest, ItsWindowUnmappedOrDestroyedByAnotherClientEndsIt) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "unmapped");
    ChildProcess saver = StartSaver({"/s"});
    Window w = WaitForFullScreen(saver);
    ASSERT_NE(w, 0u);
    if (destroy)
      XDestroyWindow(x(), w);
    else
      XUnmapWindow(x(), w);
    XSync(x(), False);
    ExpectEndsWith(saver, 0);
    EXPECT_EQ(saver.Stderr(), "");
    Window root = DefaultRootWindow(x());
    EXPECT_EQ(XGrabKeyboard(x(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(x(), CurrentTime);
    EXPECT_TRUE(WaitUntil([&] { return WindowsOfClass(x(), kSaverClass).empty(); }, 2s));
  }
}

TEST_F(SaverTest, TimerFailureWarnsThenStaysBlackAndStillEndsOnInput) {
  // The saver as built, but with every SetTimer refused.
  ChildProcess saver = Run("timer_refusal/kelvane_saver", {"/s"});
  ASSERT_TRUE(saver.started()) << saver.error();
  // The warning comes from the window's creation, before the saver shows.
  Window box = WaitForWindow(x(), "#32770", 5s);
  ASSERT_NE(box, 0u) << saver.Describe() << "\n" << saver.Stderr();
  EXPECT_EQ(StringProperty(x(), box, "_NET_WM_NAME"), "\xe5\xa4\xb1\xe6\x95\x97");  // 失敗
  FoundWindow where = Describe(x(), box);
  Xdotool({"mousemove", std::to_string(where.x + where.width / 2),
           std::to_string(where.y + where.height / 2)});
  Xdotool({"key", "Return"});

  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  // Several ticks' time, and no frame: the class's black background only.
  SleepMs(500);
  EXPECT_EQ(CaptureRoot(x()).CountNotBlack(), 0);
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
}

// ---- every monitor covered ---------------------------------------------------------

// The desktop's colour where no window covers it (no pen of the picture).
constexpr std::uint32_t kDesktop = 0xFF00FF;

// The pixels of `rgb` in a picture, and their bounds.
struct Bounds {
  int count = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Bounds BoundsOf(const Screenshot& shot, std::uint32_t rgb) {
  Bounds b;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.Pixel(x, y) == rgb) {
        ++b.count;
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

void ExpectGeometry(Display* dpy, Window w, int left, int top, int width, int height) {
  FoundWindow f = Describe(dpy, w);
  EXPECT_TRUE(f.mapped);
  EXPECT_EQ(f.x, left);
  EXPECT_EQ(f.y, top);
  EXPECT_EQ(f.width, width);
  EXPECT_EQ(f.height, height);
}

// Two monitors of 800 x 900 side by side, neither marked primary.
class SaverOnAPairWithoutPrimaryTest : public SaverOnTwoMonitorsTest {
 protected:
  void SetUp() override {
    SaverOnTwoMonitorsTest::SetUp();
    if (HasFatalFailure()) return;
    SetMonitor(x(), "KELVANE-LEFT", 0, 0, 800, 900, false, true);
    SetMonitor(x(), "KELVANE-RIGHT", 800, 0, 800, 900, false);
    PaintDesktop(x(), kDesktop);
  }
};

TEST_F(SaverOnAPairWithoutPrimaryTest, ClockOnTheMonitorAtTheOriginABlackCoverOnTheOther) {
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  ExpectGeometry(x(), w, 0, 0, 800, 900);
  std::vector<Window> covers = WaitForCovers(1);
  ASSERT_EQ(covers.size(), 1u);
  ExpectGeometry(x(), covers[0], 800, 0, 800, 900);
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(x(), covers[0], &attrs));
  EXPECT_TRUE(attrs.override_redirect);

  ASSERT_TRUE(WaitForPicture(w));
  SleepMs(500);
  Screenshot root = CaptureRoot(x());
  EXPECT_EQ(root.CountColour(kDesktop), 0) << "the desktop shows";
  Bounds red = BoundsOf(root, kRed);
  EXPECT_GT(red.count, 0);
  EXPECT_LT(red.right, 800) << "the clock is not on the monitor at the origin alone";
  int lit = 0;
  for (int y = 0; y < root.height; ++y)
    for (int x = 800; x < root.width; ++x) lit += root.Pixel(x, y) != 0;
  EXPECT_EQ(lit, 0) << "the cover is not all black";

  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
  EXPECT_TRUE(WindowsOfClass(x(), kCoverClass).empty()) << "the cover outlives the saver";
}

TEST_F(SaverOnAPairWithoutPrimaryTest, InputOverTheCoverEndsItAsOverItsWindow) {
  using Input = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<Input> harmless;
    Input ending;
  };
  // The anchor is where the pointer was at the start, on the cover.
  const Case cases[] = {
      {"movement", {{"mousemove", "1202", "451"}}, {"mousemove", "1203", "452"}},
      {"button", {}, {"click", "3"}},
      {"key", {}, {"key", "Escape"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xdotool({"mousemove", "1200", "450"});
    ChildProcess saver = StartSaver({"/s"});
    ASSERT_NE(WaitForFullScreen(saver), 0u);
    ASSERT_EQ(WaitForCovers(1).size(), 1u);
    for (const Input& input : c.harmless) Xdotool(input);
    ExpectKeepsRunning(saver, 300);
    Xdotool(c.ending);
    ExpectEndsWith(saver, 0);
    ASSERT_TRUE(WaitUntil([&] { return WindowsOfClass(x(), kCoverClass).empty(); }, 2s));
  }
}

// Another client moving, resizing, shaping or unmapping the saver's windows
// (any client may): each is put back by the next frame, so no desktop shows
// for longer, and the saver keeps running with both grabs.
TEST_F(SaverOnAPairWithoutPrimaryTest, WindowsAnotherClientMovesOrShapesGoBack) {
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  std::vector<Window> covers = WaitForCovers(1);
  ASSERT_EQ(covers.size(), 1u);
  Window cover = covers[0];
  ASSERT_TRUE(WaitForPicture(w));
  struct Case {
    const char* what;
    Window target;
    std::function<void(Window)> change;
  };
  const Case cases[] = {
      {"saver moved far away", w, [&](Window t) { XMoveWindow(x(), t, 5000, 5000); }},
      {"saver made 10 x 10", w, [&](Window t) { XResizeWindow(x(), t, 10, 10); }},
      {"saver given a border", w, [&](Window t) { XSetWindowBorderWidth(x(), t, 40); }},
      {"saver shaped to one pixel", w,
       [&](Window t) {
         XRectangle one{0, 0, 1, 1};
         XShapeCombineRectangles(x(), t, ShapeBounding, 0, 0, &one, 1, ShapeSet, Unsorted);
       }},
      {"cover moved and made small", cover,
       [&](Window t) { XMoveResizeWindow(x(), t, 3000, 0, 5, 5); }},
      {"cover shaped to one pixel", cover,
       [&](Window t) {
         XRectangle one{0, 0, 1, 1};
         XShapeCombineRectangles(x(), t, ShapeBounding, 0, 0, &one, 1, ShapeSet, Unsorted);
       }},
      {"cover unmapped", cover, [&](Window t) { XUnmapWindow(x(), t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(c.target);
    XSync(x(), False);
    auto inPlace = [&] {
      FoundWindow a = Describe(x(), w), b = Describe(x(), cover);
      XWindowAttributes attrs{};
      XGetWindowAttributes(x(), c.target, &attrs);
      Bool bounding = True, clip = True;
      int bx, by, cx, cy;
      unsigned bw, bh, cw, ch;
      XShapeQueryExtents(x(), c.target, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
      return a.mapped && a.x == 0 && a.y == 0 && a.width == 800 && a.height == 900 && b.mapped &&
             b.x == 800 && b.y == 0 && b.width == 800 && b.height == 900 &&
             attrs.border_width == 0 && !bounding;
    };
    EXPECT_TRUE(WaitUntil(inPlace, 1s));
    SleepMs(150);
    Screenshot root = CaptureRoot(x());
    EXPECT_EQ(root.CountColour(kDesktop), 0) << "the desktop shows";
    EXPECT_GT(root.CountColour(kRed), 0) << "the clock is gone";
    ASSERT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
  }
  // The saver's picture still fills its window: the caption's white box
  // under the dial's centre, at (400 - 80, 450 + 225).
  Bounds caption = BoundsOf(Capture(x(), w), 0xFFFFFF);
  EXPECT_EQ(caption.left, 400 - 80);
  EXPECT_EQ(caption.top, 450 + 225);
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
}

// A 3840 x 2160 screen that starts at 1920 x 1080.
class SaverOnAResizedScreenTest : public SaverTest {
 protected:
  test::XvfbOptions ServerOptions() const override {
    test::XvfbOptions options;
    options.width = 3840;
    options.height = 2160;
    return options;
  }
  void SetUp() override {
    SaverTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(SetScreenSize(server().display(), 1920, 1080), "");
    PaintDesktop(x(), kDesktop);
  }
  // Half a second after a change: no pixel of the desktop shows.
  void ExpectDesktopHidden() {
    SleepMs(500);
    Screenshot root = CaptureRoot(x());
    EXPECT_EQ(root.CountColour(kDesktop), 0)
        << "of " << root.width << " x " << root.height << " pixels";
  }
};

TEST_F(SaverOnAResizedScreenTest, FollowsTheScreenAndItsMonitorsWhileRunning) {
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  ExpectGeometry(x(), w, 0, 0, 1920, 1080);
  ASSERT_TRUE(WaitForPicture(w));

  // The screen grows: the window with it, and the picture is whole and
  // centred (the caption's white box starts 80 pixels left of the centre and
  // halfway between the centre and the bottom).
  ASSERT_EQ(SetScreenSize(server().display(), 3840, 2160), "");
  ExpectDesktopHidden();
  ExpectGeometry(x(), w, 0, 0, 3840, 2160);
  Bounds caption = BoundsOf(CaptureRoot(x()), 0xFFFFFF);
  EXPECT_EQ(caption.left, 1920 - 80);
  EXPECT_EQ(caption.top, 1080 + 540);

  // Split into two monitors, the right one primary: the clock moves there
  // and a cover comes over the left one.
  SetMonitor(x(), "KELVANE-LEFT", 0, 0, 1920, 2160, false, true);
  SetMonitor(x(), "KELVANE-RIGHT", 1920, 0, 1920, 2160, true);
  ExpectDesktopHidden();
  ExpectGeometry(x(), w, 1920, 0, 1920, 2160);
  std::vector<Window> covers = WaitForCovers(1);
  ASSERT_EQ(covers.size(), 1u);
  ExpectGeometry(x(), covers[0], 0, 0, 1920, 2160);

  // One monitor again: the cover goes.
  for (const char* name : {"KELVANE-RIGHT", "KELVANE-LEFT"})
    XRRDeleteMonitor(x(), DefaultRootWindow(x()), XInternAtom(x(), name, False));
  XSync(x(), False);
  ExpectDesktopHidden();
  ExpectGeometry(x(), w, 0, 0, 3840, 2160);
  EXPECT_TRUE(WindowsOfClass(x(), kCoverClass).empty());
  ExpectKeepsRunning(saver, 100);
}

// A change of one side only still makes the back buffer again: the picture
// is whole and centred on the taller screen.
TEST_F(SaverOnAResizedScreenTest, AScreenTallerOnlyIsDrawnWhole) {
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(WaitForPicture(w));
  ASSERT_EQ(SetScreenSize(server().display(), 1920, 1200), "");
  ExpectDesktopHidden();
  ExpectGeometry(x(), w, 0, 0, 1920, 1200);
  Bounds caption = BoundsOf(CaptureRoot(x()), 0xFFFFFF);
  EXPECT_EQ(caption.left, 960 - 80);
  EXPECT_EQ(caption.top, 600 + 300);
  // Below the old screen's last row the picture goes on (a back buffer kept
  // at the old screen's size would leave those rows empty).
  Screenshot root = CaptureRoot(x());
  int below = 0;
  for (int y = 1080; y < root.height; ++y)
    for (int x = 0; x < root.width; ++x) below += root.Pixel(x, y) != 0;
  EXPECT_GT(below, 0) << "the picture stops at the old screen's edge";
  ExpectKeepsRunning(saver, 100);
}

// Four monitors, three of them removed in one go, then the last: every cover
// goes with its monitor.
TEST_F(SaverOnAResizedScreenTest, MonitorsRemovedTogetherTakeAllTheirCovers) {
  ASSERT_EQ(SetScreenSize(server().display(), 3840, 2160), "");
  SetMonitor(x(), "KELVANE-TL", 0, 0, 1920, 1080, true, true);
  SetMonitor(x(), "KELVANE-TR", 1920, 0, 1920, 1080, false);
  SetMonitor(x(), "KELVANE-BL", 0, 1080, 1920, 1080, false);
  SetMonitor(x(), "KELVANE-BR", 1920, 1080, 1920, 1080, false);
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  ExpectGeometry(x(), w, 0, 0, 1920, 1080);
  ASSERT_EQ(WaitForCovers(3).size(), 3u);
  for (const char* name : {"KELVANE-TR", "KELVANE-BL", "KELVANE-BR", "KELVANE-TL"})
    XRRDeleteMonitor(x(), DefaultRootWindow(x()), XInternAtom(x(), name, False));
  XSync(x(), False);
  ExpectDesktopHidden();
  ExpectGeometry(x(), w, 0, 0, 3840, 2160);
  EXPECT_TRUE(WindowsOfClass(x(), kCoverClass).empty());
  ExpectKeepsRunning(saver, 100);
}

// The server moves the pointer into a screen made smaller: that is no
// movement of the user's, and the saver runs on until the user moves it.
TEST_F(SaverOnAResizedScreenTest, APointerMovedByASmallerScreenDoesNotEndIt) {
  ASSERT_EQ(SetScreenSize(server().display(), 3840, 2160), "");
  Xdotool({"mousemove", "3000", "2000"});
  ChildProcess saver = StartSaver({"/s"});
  ASSERT_NE(WaitForFullScreen(saver), 0u);
  ASSERT_EQ(SetScreenSize(server().display(), 1920, 1080), "");
  ExpectKeepsRunning(saver, 600);
  Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mask;
  XQueryPointer(x(), DefaultRootWindow(x()), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_LT(rx, 1920);
  EXPECT_LT(ry, 1080);
  Xdotool({"mousemove", std::to_string(rx - 5), std::to_string(ry)});
  ExpectEndsWith(saver, 0);
}

// A screen larger than its one output (xrandr --fb): the 3.3 million pixels
// outside the monitor are covered too.
TEST_F(SaverOnAResizedScreenTest, CoversTheScreenOutsideEveryMonitor) {
  ASSERT_EQ(RunXrandr(server().display(),
                      {"--output", "screen", "--mode", "1920x1080", "--fb", "3000x1800"}),
            "");
  PaintDesktop(x(), kDesktop);
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  ExpectGeometry(x(), w, 0, 0, 1920, 1080);
  std::vector<Window> covers = WaitForCovers(2);
  ASSERT_TRUE(WaitForPicture(w));
  ExpectDesktopHidden();
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
  EXPECT_TRUE(WindowsOfClass(x(), kCoverClass).empty());
}

// Monitors are whatever any client sets: one far larger than the screen
// counts for its part on the screen, one wholly off it for nothing, even
// marked primary.
TEST_F(SaverOnAResizedScreenTest, MonitorsBeyondTheScreenAreCutToIt) {
  ChildProcess saver = StartSaver({"/s"});
  Window w = WaitForFullScreen(saver);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(WaitForPicture(w));
  struct Case {
    const char* what;
    int x, y, width, height;
  };
  const Case cases[] = {
      {"32767 x 32767 at the origin", 0, 0, 32767, 32767},
      {"8000 x 8000 at the origin", 0, 0, 8000, 8000},
      {"wholly beyond the screen", 5000, 5000, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMonitor(x(), "KELVANE-ODD", c.x, c.y, c.width, c.height, true, false);
    ExpectDesktopHidden();
    ASSERT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
    ExpectGeometry(x(), w, 0, 0, 1920, 1080);
    EXPECT_TRUE(WindowsOfClass(x(), kCoverClass).empty());
    // The picture is drawn for the screen: the caption's box at its middle.
    Bounds caption = BoundsOf(CaptureRoot(x()), 0xFFFFFF);
    EXPECT_EQ(caption.left, 960 - 80);
    EXPECT_EQ(caption.top, 540 + 270);
    // (The server refuses some replacements of a monitor: each case sets its own.)
    XRRDeleteMonitor(x(), DefaultRootWindow(x()), XInternAtom(x(), "KELVANE-ODD", False));
    XSync(x(), False);
  }
  // And a saver started with such a monitor in place.
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
  SetMonitor(x(), "KELVANE-ODD", 0, 0, 32767, 32767, true, false);
  ChildProcess again = StartSaver({"/s"});
  w = WaitForFullScreen(again);
  ASSERT_NE(w, 0u);
  ExpectGeometry(x(), w, 0, 0, 1920, 1080);
  ASSERT_TRUE(WaitForPicture(w));
  Xdotool({"key", "a"});
  ExpectEndsWith(again, 0);
}

// A display of two X screens: one saver covers both, the clock on the
// screen DISPLAY names, a black cover over the other, input on either ends
// it, and a second start on either screen leaves the one saver.
class SaverOnTwoScreensTest : public SaverTest {
 protected:
  test::XvfbOptions ServerOptions() const override {
    test::XvfbOptions options;
    options.width = 800;
    options.height = 600;
    options.extraArgs = {"-screen", "1", "640x480x24"};
    return options;
  }
  // The pixels of `rgb` on a screen's root.
  int CountOn(int screen, std::uint32_t rgb) {
    Window root = RootWindow(x(), screen);
    XWindowAttributes attrs;
    XGetWindowAttributes(x(), root, &attrs);
    XImage* image = XGetImage(x(), root, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!image) return -1;
    int n = 0;
    for (int y = 0; y < attrs.height; ++y)
      for (int x = 0; x < attrs.width; ++x) n += (XGetPixel(image, x, y) & 0xFFFFFF) == rgb;
    XDestroyImage(image);
    return n;
  }
  void PaintBothDesktops() {
    for (int screen : {0, 1}) {
      XSetWindowBackground(x(), RootWindow(x(), screen), kDesktop);
      XClearWindow(x(), RootWindow(x(), screen));
    }
    XSync(x(), False);
  }
  // The top-level windows of class `cls` on `screen`.
  std::vector<Window> OfClassOn(int screen, const char* cls) {
    std::vector<Window> out;
    for (Window c : Children(x(), RootWindow(x(), screen)))
      if (WmClass(x(), c).second == cls) out.push_back(c);
    return out;
  }
  // The mapped window of class `cls` on `screen`, once there, or 0.
  Window MappedOn(int screen, const char* cls) {
    Window found = 0;
    WaitUntil(
        [&] {
          for (Window c : OfClassOn(screen, cls)) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(x(), c, &attrs) && attrs.map_state == IsViewable) found = c;
          }
          return found != 0;
        },
        5s);
    return found;
  }
  void Xdotool(const std::vector<std::string>& args, int screen) {
    SpawnOptions options;
    options.display = server().display() + "." + std::to_string(screen);
    ChildProcess tool = ChildProcess::Spawn("/usr/bin/xdotool", args, options);
    ASSERT_TRUE(tool.Wait(5s)) << "xdotool did not finish";
    EXPECT_EQ(tool.exitCode(), 0) << tool.Stderr();
  }
};

TEST_F(SaverOnTwoScreensTest, OneSaverCoversEveryScreenAndInputOnEitherEndsIt) {
  ASSERT_EQ(ScreenCount(x()), 2);
  PaintBothDesktops();
  using Input = std::vector<std::string>;
  struct Case {
    const char* name;
    int saverScreen;  // the screen DISPLAY names
    std::vector<Input> harmless;  // on the other screen
    Input ending;
  };
  const Case cases[] = {
      {"key", 0, {}, {"key", "a"}},
      {"button on the other screen", 0, {}, {"click", "1"}},
      {"movement on the other screen", 0, {{"mousemove", "203", "151"}}, {"mousemove", "205", "151"}},
      {"started on screen 1", 1, {{"mousemove", "202", "151"}}, {"mousemove", "204", "153"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int other = 1 - c.saverScreen;
    Xdotool({"mousemove", "--screen", std::to_string(other), "200", "150"}, other);
    SpawnOptions options;
    options.display = server().display() + "." + std::to_string(c.saverScreen);
    ChildProcess saver = StartSaver({"/s"}, options);
    ASSERT_NE(MappedOn(c.saverScreen, kSaverClass), 0u)
        << "the clock is not on DISPLAY's screen: " << saver.Describe() << "\n" << saver.Stderr();
    ASSERT_NE(MappedOn(other, kCoverClass), 0u) << "no cover on the other screen";
    ASSERT_TRUE(WaitUntil([&] { return CountOn(c.saverScreen, kRed) > 0; }, 3s));
    SleepMs(300);
    EXPECT_EQ(CountOn(0, kDesktop), 0) << "screen 0's desktop shows";
    EXPECT_EQ(CountOn(1, kDesktop), 0) << "screen 1's desktop shows";

    // A second start, on either screen, finds this one.
    for (int screen : {0, 1}) {
      SpawnOptions second;
      second.display = server().display() + "." + std::to_string(screen);
      ChildProcess again = StartSaver({"/s"}, second);
      ASSERT_TRUE(again.Wait(5s)) << "still running";
      EXPECT_EQ(again.exitCode(), 0) << again.Stderr();
    }
    EXPECT_EQ(OfClassOn(0, kSaverClass).size() + OfClassOn(1, kSaverClass).size(), 1u);

    for (const Input& input : c.harmless) {
      Input on = input;
      if (on[0] == "mousemove") on.insert(on.begin() + 1, {"--screen", std::to_string(other)});
      Xdotool(on, other);
    }
    ExpectKeepsRunning(saver, 300);
    Input ending = c.ending;
    if (ending[0] == "mousemove") ending.insert(ending.begin() + 1, {"--screen", std::to_string(other)});
    Xdotool(ending, other);
    ExpectEndsWith(saver, 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return OfClassOn(0, kCoverClass).empty() && OfClassOn(1, kCoverClass).empty(); },
        2s));
  }
}

// ---- input that cannot be had ------------------------------------------------------

TEST_F(SaverTest, DoesNotBlankWhileAnotherClientKeepsTheKeyboardOrThePointer) {
  Window root = DefaultRootWindow(x());
  XSelectInput(x(), root, SubstructureNotifyMask);
  for (bool keyboard : {true, false}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "pointer");
    if (keyboard)
      ASSERT_EQ(XGrabKeyboard(x(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
                GrabSuccess);
    else
      ASSERT_EQ(XGrabPointer(x(), root, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime),
                GrabSuccess);
    XSync(x(), False);
    ChildProcess saver = StartSaver({"/s"});
    ASSERT_TRUE(saver.Wait(4s)) << "still running";
    EXPECT_EQ(saver.exitCode(), 255);
    std::string error = saver.Stderr();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    // What failed, and no usage: the command line was right.
    EXPECT_EQ(error.rfind("kelvane_saver: another program holds the keyboard or the pointer", 0),
              0u) << error;
    EXPECT_EQ(error.find("usage"), std::string::npos) << error;
    EXPECT_EQ(DrainMapNotifies(x()), 0) << "it blanked";
    XUngrabKeyboard(x(), CurrentTime);
    XUngrabPointer(x(), CurrentTime);
    XSync(x(), False);
  }
}

TEST_F(SaverTest, GivesTheFocusBackToTheWindowThatHadItIfItStillExists) {
  for (bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed meanwhile" : "still there");
    Window editor = CreateHost(200, 100);
    XSetInputFocus(x(), editor, RevertToParent, CurrentTime);
    XSync(x(), False);
    ChildProcess saver = StartSaver({"/s"});
    ASSERT_NE(WaitForFullScreen(saver), 0u);
    if (destroyed) {
      XDestroyWindow(x(), editor);
      XSync(x(), False);
    }
    Xdotool({"key", "a"});
    ExpectEndsWith(saver, 0);
    EXPECT_EQ(saver.Stderr(), "");
    // The saver's last requests reach the server around the time it exits,
    // so the focus may come back a moment after.
    Window focus = 0;
    auto focusNow = [&] {
      int revert;
      XGetInputFocus(x(), &focus, &revert);
      return focus;
    };
    if (!destroyed) {
      WaitUntil([&] { return focusNow() == editor; }, 2s);
      EXPECT_EQ(focus, editor);
      XDestroyWindow(x(), editor);
    }
  }
}

// Hosts and session tools end a saver with SIGTERM (a terminal with SIGHUP
// or SIGINT): it ends as on input (windows gone, grabs released, the focus
// back where it was), then by that signal, so the host sees how it ended.
TEST_F(SaverTest, ATerminationSignalEndsItAsInputWouldThenByTheSignal) {
  Window root = DefaultRootWindow(x());
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Window editor = CreateHost(200, 100);
    XSetInputFocus(x(), editor, RevertToParent, CurrentTime);
    XSync(x(), False);
    ChildProcess saver = StartSaver({"/s"});
    ASSERT_NE(WaitForFullScreen(saver), 0u);
    saver.Signal(sig);
    ASSERT_TRUE(saver.Wait(2s)) << "still running";
    EXPECT_EQ(saver.termSignal(), sig) << saver.Describe() << "\n" << saver.Stderr();
    Window focus = 0;
    WaitUntil(
        [&] {
          int revert;
          XGetInputFocus(x(), &focus, &revert);
          return focus == editor;
        },
        2s);
    EXPECT_EQ(focus, editor);
    EXPECT_EQ(XGrabKeyboard(x(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(x(), CurrentTime);
    EXPECT_TRUE(WindowsOfClass(x(), kSaverClass).empty());
    XDestroyWindow(x(), editor);
  }
  // A signal the caller ignores (nohup) stays ignored.
  SpawnOptions options;
  options.display = server().display();
  ChildProcess saver = ChildProcess::Spawn(
      "/bin/sh", {"-c", "trap '' HUP; exec \"$0\" /s", BuiltProgram("kelvane_saver")}, options);
  ASSERT_NE(WaitForFullScreen(saver), 0u);
  saver.Signal(SIGHUP);
  ExpectKeepsRunning(saver);
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
}

TEST_F(SaverTest, RaisesItselfAtMostOncePerFrameOverAnotherTopmostClient) {
  ChildProcess saver = StartSaver({"/s"});
  ASSERT_NE(WaitForFullScreen(saver), 0u);
  // Another client that keeps itself on top the same way.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.event_mask = VisibilityChangeMask;
  Window rival = XCreateWindow(x(), DefaultRootWindow(x()), 10, 10, 300, 200, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask,
                               &attrs);
  XMapRaised(x(), rival);
  XSync(x(), False);
  int raises = 0;
  auto until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < until) {
    while (XPending(x())) {
      XEvent e;
      XNextEvent(x(), &e);
      if (e.type == VisibilityNotify && e.xvisibility.state != VisibilityUnobscured) {
        XRaiseWindow(x(), rival);
        ++raises;
      }
    }
    XFlush(x());
    SleepMs(1);
  }
  RecordProperty("rival_raises_in_a_second", raises);
  // Ten frames a second: about as many raises each.
  EXPECT_LE(raises, 25);
  EXPECT_GE(raises, 3) << "the saver no longer keeps itself on top";
  ExpectKeepsRunning(saver, 100);
}

// ---- one saver, found fast and for sure ----------------------------------------------

TEST_F(SaverTest, AnUnmappedInputOnlyDecoyIsNoRunningSaver) {
  Window decoy = XCreateWindow(x(), DefaultRootWindow(x()), 0, 0, 1, 1, 0, 0, InputOnly,
                               CopyFromParent, 0, nullptr);
  XClassHint hint{const_cast<char*>("decoy"), const_cast<char*>(kSaverClass)};
  XSetClassHint(x(), decoy, &hint);
  XStoreName(x(), decoy, "Screen Saver");
  XSync(x(), False);
  ChildProcess saver = StartSaver({"/s"});
  ASSERT_NE(WaitForFullScreen(saver), 0u) << saver.Describe();
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
}

TEST_F(SaverTest, TwentyThousandWindowsOfAnotherClientDoNotDelayIt) {
  Window root = DefaultRootWindow(x());
  for (int i = 0; i < 20000; ++i) {
    Window w = XCreateSimpleWindow(x(), root, i % 1000, i / 1000, 1, 1, 0, 0, 0);
    XMapWindow(x(), w);
  }
  XSync(x(), False);
  // Watched through map notifications: walking 20,000 windows here would
  // take the time being measured.
  XSelectInput(x(), root, SubstructureNotifyMask);
  XSync(x(), False);
  while (XPending(x())) {
    XEvent e;
    XNextEvent(x(), &e);
  }
  auto start = std::chrono::steady_clock::now();
  ChildProcess saver = StartSaver({"/s"});
  bool shown = WaitUntil(
      [&] {
        while (XPending(x())) {
          XEvent e;
          XNextEvent(x(), &e);
          if (e.type == MapNotify && e.xmap.override_redirect) return true;
        }
        return false;
      },
      10s);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(shown) << saver.Describe() << "\n" << saver.Stderr();
  RecordProperty("milliseconds_to_blank", static_cast<int>(took.count()));
  // Without them it shows in well under a second.
  EXPECT_LT(took.count(), 2000);
}

TEST_F(SaverTest, SeveralStartedAtTheSameMomentLeaveOneSaver) {
  // Windows of another client: a search of the display for a running saver
  // takes long enough that all of them would be looking at once.
  for (int i = 0; i < 2000; ++i)
    XMapWindow(x(), XCreateSimpleWindow(x(), DefaultRootWindow(x()), i % 100, i / 100, 1, 1, 0,
                                        0, 0));
  XSync(x(), False);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<ChildProcess> savers;
    for (int i = 0; i < 3; ++i) savers.push_back(StartSaver({"/s"}));
    auto ended = [&] {
      return std::count_if(savers.begin(), savers.end(),
                           [](ChildProcess& p) { return p.Exited(); });
    };
    // All but one give way at once, with 0.
    WaitUntil([&] { return ended() >= 2; }, 5s);
    SleepMs(300);
    ASSERT_EQ(ended(), 2) << "not exactly one saver runs";
    ChildProcess* running = nullptr;
    for (ChildProcess& p : savers) {
      if (!p.Exited())
        running = &p;
      else
        EXPECT_EQ(p.exitCode(), 0) << p.Stderr();
    }
    ASSERT_NE(WaitForFullScreen(*running), 0u);
    EXPECT_EQ(WindowsOfClass(x(), kSaverClass).size(), 1u);
    Xdotool({"key", "a"});
    ExpectEndsWith(*running, 0);
    ASSERT_TRUE(WaitUntil([&] { return WindowsOfClass(x(), kSaverClass).empty(); }, 2s));
  }
}

// Another client owning the saver's selection is no running saver: unless a
// saver's window shows, the start fails with one line (no usage: the command
// line was right); a claim let go while the start waits is taken.
TEST_F(SaverTest, ASelectionOwnerThatShowsNoSaverIsNoRunningSaver) {
  Window root = DefaultRootWindow(x());
  Window owner = XCreateSimpleWindow(x(), root, 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(x(), "KELVANE_SCREEN_SAVER_S0", False);
  XSetSelectionOwner(x(), selection, owner, CurrentTime);
  XSelectInput(x(), root, SubstructureNotifyMask);
  XSync(x(), False);
  ASSERT_EQ(XGetSelectionOwner(x(), selection), owner);
  DrainMapNotifies(x());

  ChildProcess refused = StartSaver({"/s"});
  ASSERT_TRUE(refused.Wait(6s)) << "still running";
  EXPECT_EQ(refused.exitCode(), 255);
  const std::string error = refused.Stderr();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_NE(error.find("KELVANE_SCREEN_SAVER"), std::string::npos) << error;
  EXPECT_EQ(error.find("usage"), std::string::npos) << error;
  EXPECT_EQ(DrainMapNotifies(x()), 0) << "it blanked";

  ChildProcess saver = StartSaver({"/s"});
  SleepMs(500);
  EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
  XSetSelectionOwner(x(), selection, None, CurrentTime);
  XSync(x(), False);
  ASSERT_NE(WaitForFullScreen(saver), 0u);
  Xdotool({"key", "a"});
  ExpectEndsWith(saver, 0);
}

// ---- preview -------------------------------------------------------------------

TEST_F(SaverTest, PreviewLivesInsideTheHostWindow) {
  Window host = CreateHost(152, 112, ButtonPressMask | KeyPressMask);
  ChildProcess saver = StartSaver({"/p", std::to_string(host)});
  Window child = WaitForPreview(host);
  ASSERT_NE(child, 0u) << saver.Describe() << "\n" << saver.Stderr();

  FoundWindow found = Describe(x(), child);
  FoundWindow hostFound = Describe(x(), host);
  EXPECT_EQ(found.x, hostFound.x);
  EXPECT_EQ(found.y, hostFound.y);
  EXPECT_EQ(found.width, 152);
  EXPECT_EQ(found.height, 112);
  EXPECT_EQ(StringProperty(x(), child, "WM_NAME"), "Preview");
  EXPECT_EQ(ParentOf(x(), child), host);
  ASSERT_TRUE(WaitForPicture(child));
  // The host is white; the preview's frame is black where nothing is drawn.
  Screenshot shot = Capture(x(), child);
  EXPECT_GT(shot.CountColour(0), 152 * 112 / 2);

  // Input over the preview is the host's, and does not end the saver.
  XSetInputFocus(x(), host, RevertToParent, CurrentTime);
  XSync(x(), False);
  Xdotool({"mousemove", std::to_string(hostFound.x + 76), std::to_string(hostFound.y + 56)});
  Xdotool({"mousemove", std::to_string(hostFound.x + 20), std::to_string(hostFound.y + 20)});
  Xdotool({"click", "1"});
  Xdotool({"key", "a"});
  ExpectKeepsRunning(saver);
  int buttons = 0, keys = 0;
  XSync(x(), False);
  while (XPending(x())) {
    XEvent e;
    XNextEvent(x(), &e);
    buttons += e.type == ButtonPress;
    keys += e.type == KeyPress;
  }
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(keys, 1);

  // The preview follows the host's size.
  XResizeWindow(x(), host, 200, 150);
  XSync(x(), False);
  EXPECT_TRUE(WaitUntil(
      [&] {
        FoundWindow f = Describe(x(), child);
        return f.width == 200 && f.height == 150;
      },
      2s));
  ExpectKeepsRunning(saver, 100);

  XDestroyWindow(x(), host);
  XSync(x(), False);
  ExpectEndsWith(saver, 0);
}

TEST_F(SaverTest, PreviewAcceptsTheLetterL) {
  Window host = CreateHost(152, 112);
  ChildProcess saver = StartSaver({"-l", std::to_string(host)});
  ASSERT_NE(WaitForPreview(host), 0u) << saver.Describe() << "\n" << saver.Stderr();
  XDestroyWindow(x(), host);
  XSync(x(), False);
  ExpectEndsWith(saver, 0);
}

}  // namespace
}  // namespace kelvane::test
