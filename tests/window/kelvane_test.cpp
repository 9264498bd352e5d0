// kelvane end to end: the program runs on a server of the test's own, and the
// test looks at what a user would see and what a window manager would read.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kelvane/version.h"
#include "mechanism/mechanism.h"
#include "platform/gdi_debug.h"
#include "platform/win32.h"
#include "scene/clockwork.h"
#include "scene/icon.h"
#include "tests/support/gdi_fixture.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kGreen = 0x00FF00;

constexpr char kTitleUtf8[] = "\xE3\x82\xB1\xE3\x83\xAB\xE3\x83\x99\xE3\x83\xBC\xE3\x83\xB3";
constexpr char kFailedCaptionUtf8[] = "\xE5\xA4\xB1\xE6\x95\x97";
constexpr char kFailedTextCp932[] = "\x83\x5e\x83\x43\x83\x7d\x81\x5b\x8e\xb8\x94\x73\x81\x49";

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  bool Empty() const { return right < left; }
};

Box BoundsOf(const Screenshot& s, std::uint32_t colour) {
  Box b{s.width, s.height, -1, -1};
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.Pixel(x, y) == colour) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

class KelvaneTest : public XvfbTest {
 protected:
  // Starts kelvane and waits for its window on the screen.
  Window Start(SpawnOptions options = {}) {
    program_ = Run("kelvane", {}, options);
    EXPECT_TRUE(program_.started()) << program_.error();
    Window w = WaitForWindow(x(), "kelvane", seconds(5));
    EXPECT_NE(w, 0u) << "no kelvane window; " << program_.Describe() << ": "
                     << program_.Stderr();
    return w;
  }

  // Waits until the window shows a dial centred at (cx, cy): red outlines,
  // and the date caption's white box with its top-left corner 80 pixels left
  // of the centre and halfway from the centre to the bottom. (The hands may
  // reach past the dial's circle, so the red bounds are no measure.)
  Screenshot WaitForDialAt(Window w, int cx, int cy) {
    Screenshot shot;
    bool ok = WaitUntil(
        [&] {
          shot = Capture(x(), w);
          Box caption = BoundsOf(shot, kWhite);
          return shot.CountColour(kRed) > 500 && caption.left == cx - 80 &&
                 caption.top == cy + cy / 2;
        },
        seconds(5));
    if (!ok) {
      std::string path = ::testing::TempDir() + "kelvane-no-dial.ppm";
      shot.WritePpm(path);
      ADD_FAILURE() << "no dial centred at " << cx << "," << cy << "; the window: " << path;
    }
    return shot;
  }

  ChildProcess program_;
};

TEST_F(KelvaneTest, AppearsAsAProperClientAndDrawsTheMovingClock) {
  Window w = Start();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(WmClass(x(), w).second, "kelvane");
  EXPECT_EQ(StringProperty(x(), w, "_NET_WM_NAME"), kTitleUtf8);
  auto protocols = AtomListProperty(x(), w, "WM_PROTOCOLS");
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
  EXPECT_EQ(CardinalProperty(x(), w, "_NET_WM_PID"), std::vector<long>{program_.pid()});
  EXPECT_FALSE(StringProperty(x(), w, "WM_CLIENT_MACHINE").empty());
  EXPECT_EQ(AtomListProperty(x(), w, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
  // Resizable: no size limits for the window manager to keep it to.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x(), w, &hints, &supplied));
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), 0) << std::hex << hints.flags;

  // The icon a task bar shows: every size, each width, height and pixels as
  // the icon code draws them (32-bit ARGB in each cardinal).
  std::vector<long> icon = CardinalProperty(x(), w, "_NET_WM_ICON");
  std::size_t at = 0;
  for (int size : kIconSizes) {
    SCOPED_TRACE(size);
    ASSERT_LE(at + 2, icon.size()) << "icon sizes missing";
    EXPECT_EQ(icon[at], size);
    EXPECT_EQ(icon[at + 1], size);
    std::vector<std::uint32_t> expected = DrawIcon(size);
    ASSERT_LE(at + 2 + expected.size(), icon.size());
    std::vector<std::uint32_t> got(icon.begin() + at + 2, icon.begin() + at + 2 + expected.size());
    EXPECT_TRUE(got == expected) << "pixels differ";
    at += 2 + expected.size();
  }
  EXPECT_EQ(at, icon.size());

  // A window manager's ping comes back to the root.
  XSelectInput(x(), DefaultRootWindow(x()), SubstructureNotifyMask);
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = w;
  ping.xclient.message_type = XInternAtom(x(), "WM_PROTOCOLS", False);
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(XInternAtom(x(), "_NET_WM_PING", False));
  ping.xclient.data.l[1] = 4242;
  ping.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(x(), w, False, NoEventMask, &ping);
  XFlush(x());
  XEvent pong{};
  bool answered = WaitUntil(
      [&] {
        while (XPending(x())) {
          XNextEvent(x(), &pong);
          if (pong.type == ClientMessage && pong.xclient.data.l[1] == 4242) return true;
        }
        return false;
      },
      seconds(3));
  EXPECT_TRUE(answered) << "_NET_WM_PING unanswered";
  EXPECT_EQ(pong.xclient.window, DefaultRootWindow(x()));

  FoundWindow f = Describe(x(), w);
  EXPECT_GT(f.width, 200);
  EXPECT_GT(f.height, 200);
  EXPECT_LE(f.x + f.width, 1024);
  EXPECT_LE(f.y + f.height, 768);
  Screenshot first = WaitForDialAt(w, f.width / 2, f.height / 2);

  // The dial's circle crosses the centre column (and the centre row) at the
  // same distance on both sides of the centre. The second hand reaches past
  // the circle, but it can lie along only one of the two lines at a time.
  int cx = f.width / 2, cy = f.height / 2;
  auto symmetric = [&](bool column) {
    int first_ = -1, last = -1, n = column ? f.height : f.width;
    for (int i = 0; i < n; ++i)
      if ((column ? first.Pixel(cx, i) : first.Pixel(i, cy)) == kRed) {
        if (first_ < 0) first_ = i;
        last = i;
      }
    int c = column ? cy : cx;
    return first_ > 0 && std::abs((c - first_) - (last - c)) <= 1;
  };
  EXPECT_TRUE(symmetric(true) || symmetric(false)) << "the dial is not centred";
  // The gears and the engine, in their pens.
  for (std::uint32_t pen : {0xA0A0A0u, kGreen, 0x008080u, 0x808000u})
    EXPECT_GT(first.CountColour(pen), 300) << std::hex << pen;

  SleepMs(1100);
  Screenshot second = Capture(x(), w);
  EXPECT_GT(first.Differences(second), 50) << "the clock does not move";
}

TEST_F(KelvaneTest, AfterAResizeThePictureIsCentredAndTheEngineHasTheResizeSize) {
  Window w = Start();
  ASSERT_NE(w, 0u);
  const int width = 500, height = 400;
  XResizeWindow(x(), w, width, height);
  XSync(x(), False);
  Screenshot shot = WaitForDialAt(w, width / 2, height / 2);

  // The housing as it would be drawn for each factor, against the screen.
  auto housingOnScreen = [&](int factor) {
    int radius = 0, eccentricity = 0;
    ComputeEngineSize(width, height, factor, &radius, &eccentricity);
    TracedBitmap expected(width, height);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(expected.dc(), pen);
    DrawHousing(expected.dc(), width / 2 - 209, height / 2 - 157, radius, eccentricity);
    SelectObject(expected.dc(), old);
    DeleteObject(pen);
    int lit = 0, matched = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (expected.Pixel(x, y) == kGreen) {
          ++lit;
          matched += shot.Pixel(x, y) == kGreen;
        }
    return lit ? static_cast<double>(matched) / lit : 0.0;
  };
  EXPECT_GT(housingOnScreen(3), 0.8);
  EXPECT_LT(housingOnScreen(7), 0.5);
}

// A 3840 x 2160 screen that starts at 1920 x 1080.
class KelvaneOnAGrowingScreenTest : public KelvaneTest {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions options;
    options.width = 3840;
    options.height = 2160;
    return options;
  }
  void SetUp() override {
    KelvaneTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(SetScreenSize(server().display(), 1920, 1080), "");
  }
};

TEST_F(KelvaneOnAGrowingScreenTest, AWindowLargerThanTheOldScreenIsPaintedWhole) {
  Window w = Start();
  ASSERT_NE(w, 0u);
  WaitForDialAt(w, Describe(x(), w).width / 2, Describe(x(), w).height / 2);
  ASSERT_EQ(SetScreenSize(server().display(), 3840, 2160), "");
  // Past the old screen's 1920 x 1080 in both directions: the caption lies
  // beyond it, at (1420, 1350).
  XMoveResizeWindow(x(), w, 0, 0, 3000, 1800);
  XSync(x(), False);
  WaitForDialAt(w, 1500, 900);
}

// A monitor set far larger than the screen counts for its part on the
// screen: the back buffer stays the screen's size, and the program runs on.
TEST_F(KelvaneOnAGrowingScreenTest, AMonitorFarLargerThanTheScreenIsCutToIt) {
  Window w = Start();
  ASSERT_NE(w, 0u);
  WaitForDialAt(w, Describe(x(), w).width / 2, Describe(x(), w).height / 2);
  SetMonitor(x(), "KELVANE-HUGE", 0, 0, 32767, 32767, true, false);
  SleepMs(500);
  ASSERT_FALSE(program_.Exited()) << program_.Describe() << ": " << program_.Stderr();
  WaitForDialAt(w, Describe(x(), w).width / 2, Describe(x(), w).height / 2);
}

TEST_F(KelvaneTest, TheCloseBoxEndsItWithZero) {
  Window w = Start();
  ASSERT_NE(w, 0u);
  SendDeleteWindow(x(), w);
  ASSERT_TRUE(program_.Wait(seconds(3))) << "still running after WM_DELETE_WINDOW";
  EXPECT_EQ(program_.exitCode(), 0) << program_.Describe() << ": " << program_.Stderr();
}

TEST(KelvaneNoDisplayTest, EndsWithOneAndALineNamingTheDisplay) {
  struct Case {
    const char* display;  // empty: DISPLAY not set
    const char* named;
  };
  for (Case c : {Case{":987", ":987"}, Case{"", "DISPLAY"}}) {
    SCOPED_TRACE(c.display);
    SpawnOptions options;
    options.display = c.display;
    ChildProcess p = ChildProcess::Spawn(BuiltProgram("kelvane"), {}, options);
    ASSERT_TRUE(p.Wait(seconds(5)));
    EXPECT_EQ(p.exitCode(), 1);
    std::string err = p.Stderr();
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// --help and --version answer without a display; any other argument is
// ignored, so the program goes on to open the display (and here finds none).
TEST(KelvaneNoDisplayTest, AnswersHelpAndVersionAndIgnoresOtherArguments) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // the start of standard output
    const char* err;  // a part of standard error
  };
  const std::string version = std::string("kelvane ") + KELVANE_VERSION + "\n";
  const Case cases[] = {
      {{"--help"}, 0, "usage: kelvane [--help | --version]\n", ""},
      {{"--version"}, 0, version.c_str(), ""},
      {{"/s", "--version", "--help"}, 0, version.c_str(), ""},
      {{"--bogus", "-h", "/p", "12"}, 1, "", "DISPLAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    SpawnOptions options;
    options.display = "";
    ChildProcess p = ChildProcess::Spawn(BuiltProgram("kelvane"), c.args, options);
    ASSERT_TRUE(p.Wait(seconds(5)));
    EXPECT_EQ(p.exitCode(), c.exitCode);
    EXPECT_EQ(p.Stdout().rfind(c.out, 0), 0u) << p.Stdout();
    if (*c.err) {
      EXPECT_NE(p.Stderr().find(c.err), std::string::npos) << p.Stderr();
    } else {
      EXPECT_EQ(p.Stderr(), "");
    }
  }
}

// What cannot be printed is an error: a full disk (/dev/full) or no standard
// output at all.
TEST(KelvaneNoDisplayTest, HelpOrVersionThatCannotBeWrittenExitsWithOne) {
  for (const char* arg : {"--help", "--version"})
    for (const char* redirect : {">/dev/full", ">&-"}) {
      SCOPED_TRACE(std::string(arg) + " " + redirect);
      SpawnOptions options;
      options.display = "";
      ChildProcess p = ChildProcess::Spawn(
          "/bin/sh", {"-c", std::string("exec \"$0\" \"$1\" ") + redirect,
                      BuiltProgram("kelvane"), arg},
          options);
      ASSERT_TRUE(p.Wait(seconds(5)));
      EXPECT_EQ(p.exitCode(), 1) << p.Describe();
      std::string err = p.Stderr();
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find("kelvane: standard output"), std::string::npos) << err;
    }
}

TEST_F(KelvaneTest, LosingTheServerEndsItWithAMessageNotACrash) {
  Window w = Start();
  ASSERT_NE(w, 0u);
  StopServer();
  ASSERT_TRUE(program_.Wait(seconds(3))) << "hangs after the server went away";
  EXPECT_EQ(program_.termSignal(), 0) << program_.Describe();
  EXPECT_EQ(program_.exitCode(), 1);
  EXPECT_NE(program_.Stderr().find("lost the connection"), std::string::npos)
      << program_.Stderr();
}

// The text as our GDI draws it, as the rows of a small image.
Screenshot RenderText(const char* text) {
  TracedBitmap bitmap(400, 60);
  TextOutA(bitmap.dc(), 0, 0, text, static_cast<int>(std::strlen(text)));
  Screenshot s;
  int w = 0, h = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 400; ++x)
      if (bitmap.Pixel(x, y) != 0) {
        w = std::max(w, x + 1);
        h = std::max(h, y + 1);
      }
  s.width = w;
  s.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.pixels.push_back(bitmap.Pixel(x, y));
  return s;
}

bool Contains(const Screenshot& haystack, const Screenshot& needle) {
  if (needle.width == 0) return false;
  for (int oy = 0; oy + needle.height <= haystack.height; ++oy)
    for (int ox = 0; ox + needle.width <= haystack.width; ++ox) {
      bool same = true;
      for (int y = 0; y < needle.height && same; ++y)
        for (int x = 0; x < needle.width && same; ++x)
          same = haystack.Pixel(ox + x, oy + y) == needle.Pixel(x, y);
      if (same) return true;
    }
  return false;
}

TEST_F(KelvaneTest, TimerFailureShowsTheWarningAndTheWindowPaintsWhenExposed) {
  // The program as built, but with every SetTimer refused.
  program_ = Run("timer_refusal/kelvane");
  ASSERT_TRUE(program_.started());
  Window box = WaitForWindow(x(), "#32770", seconds(5));
  ASSERT_NE(box, 0u) << program_.Describe() << ": " << program_.Stderr();
  EXPECT_EQ(StringProperty(x(), box, "_NET_WM_NAME"), kFailedCaptionUtf8);
  Screenshot boxShot;
  Screenshot text = RenderText(kFailedTextCp932);
  EXPECT_TRUE(WaitUntil(
      [&] {
        boxShot = Capture(x(), box);
        return Contains(boxShot, text);
      },
      seconds(3)))
      << "the box does not show its text";
  EXPECT_GT(boxShot.CountColour(0xFFCC00u), 100) << "no warning mark";
  // The main window exists already (the box is shown while it is created).
  ASSERT_EQ(WindowsOfClass(x(), "kelvane").size(), 1u);

  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.window = box;
  e.xkey.keycode = XKeysymToKeycode(x(), XK_Return);
  XSendEvent(x(), box, False, KeyPressMask, &e);
  XFlush(x());

  Window w = WaitForWindow(x(), "kelvane", seconds(5));
  ASSERT_NE(w, 0u);
  FoundWindow f = Describe(x(), w);
  Screenshot painted = WaitForDialAt(w, f.width / 2, f.height / 2);
  EXPECT_TRUE(WindowsOfClass(x(), "#32770").empty());

  // No timer: nothing changes by itself...
  SleepMs(1200);
  Screenshot still = Capture(x(), w);
  EXPECT_EQ(painted.Differences(still), 0);
  // ...until the window is exposed, which paints a frame of the time now.
  XClearArea(x(), w, 0, 0, 0, 0, True);
  XFlush(x());
  EXPECT_TRUE(WaitUntil([&] { return Capture(x(), w).Differences(still) > 0; }, seconds(3)));
}

}  // namespace
}  // namespace kelvane::test
