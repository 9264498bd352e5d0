// kelvane_saver.scr under Wine: the command-line table with its exit codes,
// the full-screen saver ending on input (and not on a small movement), one
// full-screen saver at a time, and the preview inside a host window of
// another process.
//
// Wine 8 does not show what a process draws into a child window that belongs
// to another process's window, so the preview's pixels are not looked at:
// what is checked is what can be seen of it (its window, its size, its end).
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "tests/wine/wine_suite.h"

namespace kelvane::test::wine {
namespace {

using namespace std::chrono_literals;

std::string Saver() { return WindowsFile("kelvane_saver.scr"); }

// Standard error is in text mode on Windows: its lines end in CR LF.
constexpr char kUsage[] = "; usage: kelvane_saver.scr /s | /p <decimal window id> | /c\r\n";

struct LineCase {
  std::vector<std::string> args;
  int exitCode;      // as Unix sees it: -1 is 255
  const char* said;  // standard error after the program's name, before kUsage; "" none
};

// Everything but the modes that show a window (those are below): nothing is
// shown, and the exit code is the table's; a failure says why in one line
// that names the program by its file name.
TEST_F(WineTest, EveryRowOfTheCommandLineTableEndsWithItsExitCode) {
  const LineCase cases[] = {
      {{}, 0, ""},
      {{"/c"}, 0, ""},
      {{"-C:1234"}, 0, ""},
      {{"c"}, 0, ""},
      {{"/a"}, 255,
       "changing the screen-saver password (a) is not available on this system"},
      {{"/a", "1234"}, 255,
       "changing the screen-saver password (a) is not available on this system"},
      {{"/x"}, 255, "\"/x\" is not a mode"},
      {{"5"}, 255, "\"5\" is not a mode"},
      {{"/p"}, 255, "the preview needs a decimal window id"},
      {{"/p", "0"}, 255, "window id 0 names no window"},
      {{"/p:12"}, 255, "\":12\" is not a decimal window id"},
      {{"/p", "4294967296"}, 255, "\"4294967296\" is not a window id (more than 32 bits)"},
      {{"/p", "987654"}, 255, "no window has the id 987654 (0xf1206)"},
      {{"/l", "987654"}, 255, "no window has the id 987654 (0xf1206)"},
      // X hosts' options are X's: here they are words of no mode.
      {{"-root"}, 255, "\"-root\" is not a mode"},
      {{"--window-id", "0x1234"}, 255, "\"--window-id\" is not a mode"},
  };
  for (const LineCase& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    Finished run = suite().Run(Saver(), c.args, 30s);
    ASSERT_TRUE(run.ended) << "kelvane_saver.scr" << line << " did not end";
    EXPECT_EQ(run.code, c.exitCode) << "kelvane_saver.scr" << line;
    if (*c.said)
      EXPECT_EQ(run.err, std::string("kelvane_saver.scr: ") + c.said + kUsage)
          << "kelvane_saver.scr" << line;
    else
      EXPECT_EQ(run.err, "") << "kelvane_saver.scr" << line;
  }
  EXPECT_TRUE(TopWindows("WindowsScreenSaverClass").empty());
}

class FullScreenTest : public WineTest {
 protected:
  // Starts the full-screen saver with the pointer at (500, 400) and waits
  // until it covers the screen, in front, drawing.
  void StartSaver() {
    suite().RunHost("xdotool", {"mousemove", "500", "400"});
    saver_ = suite().Start(Saver(), {"/s"});
    ASSERT_TRUE(saver_.started()) << saver_.error();
    TopWindow w;
    ASSERT_TRUE(WaitForTopWindow("WindowsScreenSaverClass", &w)) << saver_.Stderr();
    EXPECT_EQ(w.title, "Screen Saver");
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 1024);
    EXPECT_EQ(w.height, 768);
    window_ = w;
    ASSERT_TRUE(WaitForFrames(2)) << "the saver draws no frames";
  }
  void Input(const std::vector<std::string>& xdotool) {
    Finished f = suite().RunHost("xdotool", xdotool);
    ASSERT_TRUE(f.ended && f.code == 0) << f.err;
  }
  // The saver has seen what came before: it drew frames after it, which it
  // does only once the input before them is handled.
  void ExpectStillRunning(const std::string& after) {
    EXPECT_TRUE(WaitForFrames(3)) << "no frames after " << after;
    EXPECT_FALSE(saver_.Exited()) << "the saver ended on " << after;
  }
  void ExpectEndsOn(const std::string& what) {
    EXPECT_TRUE(saver_.Wait(10s)) << "the saver did not end on " << what;
    EXPECT_EQ(saver_.exitCode(), 0) << what << "\n" << saver_.Stderr();
  }
  void TearDown() override {
    if (saver_.started() && !saver_.Exited()) {
      suite().RunHost("xdotool", {"key", "Escape"});
      if (!saver_.Wait(10s)) saver_.Kill();
    }
  }
  ChildProcess saver_;
  TopWindow window_;
};

TEST_F(FullScreenTest, AKeyEndsIt) {
  StartSaver();
  Input({"key", "a"});
  ExpectEndsOn("a key");
  EXPECT_TRUE(TopWindows("WindowsScreenSaverClass").empty());
}

TEST_F(FullScreenTest, AClickEndsIt) {
  StartSaver();
  Input({"click", "1"});
  ExpectEndsOn("a click");
}

TEST_F(FullScreenTest, AMoveOfMoreThanFourPixelsEndsItAndOfThreeDoesNot) {
  StartSaver();
  Input({"mousemove", "503", "400"});
  ExpectStillRunning("a move of 3 pixels");
  // Two more from the anchor where the saver started: 5 in all.
  Input({"mousemove", "503", "402"});
  ExpectEndsOn("a move of 3 + 2 pixels");
}

// A second start exits with 0 and leaves the first one running, in front.
// (Nothing else can be in front meanwhile: a window that takes the
// foreground ends the saver, below.)
TEST_F(FullScreenTest, ASecondOneExitsWithZeroAndLeavesTheFirstInFront) {
  StartSaver();
  Finished second = suite().Run(Saver(), {"/s"}, 20s);
  ASSERT_TRUE(second.ended) << "the second saver did not end";
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_FALSE(saver_.Exited());
  std::vector<TopWindow> savers = TopWindows("WindowsScreenSaverClass");
  ASSERT_EQ(savers.size(), 1u);
  EXPECT_EQ(savers[0].handle, window_.handle);
  EXPECT_TRUE(savers[0].foreground);
  ExpectStillRunning("a second start");
  Input({"key", "a"});
  ExpectEndsOn("a key");
}

TEST_F(FullScreenTest, AnotherWindowTakingTheForegroundEndsIt) {
  StartSaver();
  ChildProcess host =
      suite().Start(WindowsTestProgram("kelvane_wintest.exe"), {"host", "200", "100"});
  ExpectEndsOn("another window in front");
  TopWindow hostWindow;
  ASSERT_TRUE(WaitForTopWindow("KelvaneTestHost", &hostWindow));
  suite().Helper({"close", std::to_string(hostWindow.handle)});
  EXPECT_TRUE(host.Wait(10s));
}

// The window that had the foreground gets it back when the saver ends.
TEST_F(FullScreenTest, TheForegroundWindowGetsItBackAfterwards) {
  ChildProcess host = suite().Start(WindowsTestProgram("kelvane_wintest.exe"), {"host", "200", "100"});
  TopWindow hostWindow;
  ASSERT_TRUE(WaitForTopWindow("KelvaneTestHost", &hostWindow));
  ASSERT_TRUE(WaitUntil([&] { return TopWindows("KelvaneTestHost")[0].foreground; }, 10s));
  StartSaver();
  EXPECT_FALSE(TopWindows("KelvaneTestHost")[0].foreground);
  Input({"key", "a"});
  ExpectEndsOn("a key");
  EXPECT_TRUE(WaitUntil([&] { return TopWindows("KelvaneTestHost")[0].foreground; }, 10s));
  suite().Helper({"close", std::to_string(hostWindow.handle)});
  EXPECT_TRUE(host.Wait(10s));
}

// /p <handle>: the saver's "Preview" child fills the host's client area, and
// the saver ends (with 0) when the host is destroyed.
TEST_F(WineTest, ThePreviewIsAChildOfTheHostAndEndsWithIt) {
  ChildProcess host = suite().Start(WindowsTestProgram("kelvane_wintest.exe"), {"host", "152", "112"});
  ASSERT_TRUE(WaitUntil([&] { return !host.Stdout().empty(); }, 20s)) << host.Stderr();
  std::string handle = host.Stdout().substr(0, host.Stdout().find('\n'));

  ChildProcess preview = suite().Start(Saver(), {"/p", handle});
  std::string child;
  ASSERT_TRUE(WaitUntil(
      [&] {
        child = suite().Helper({"children", handle});
        return child.find("\tPreview\t") != std::string::npos;
      },
      20s))
      << "no preview window in the host: " << preview.Stderr();
  std::stringstream fields(child.substr(child.find('\t') + 1));
  std::string className, title, visible, width, height;
  std::getline(fields, className, '\t');
  std::getline(fields, title, '\t');
  std::getline(fields, visible, '\t');
  std::getline(fields, width, '\t');
  std::getline(fields, height);
  EXPECT_EQ(className, "WindowsScreenSaverClass");
  EXPECT_EQ(visible, "1");
  EXPECT_EQ(width, "152");
  EXPECT_EQ(height, "112");
  // It runs on, input or not, until its host goes.
  SleepMs(300);
  EXPECT_FALSE(preview.Exited()) << preview.Stderr();

  suite().Helper({"close", handle});
  EXPECT_TRUE(preview.Wait(10s)) << "the preview did not end with its host";
  EXPECT_EQ(preview.exitCode(), 0) << preview.Stderr();
  EXPECT_TRUE(host.Wait(10s));
}

}  // namespace
}  // namespace kelvane::test::wine
