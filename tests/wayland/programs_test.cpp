// The real programs on a headless sway: kelvane as a toplevel that shows the
// clock's frames, is resized and closed; kelvane_saver /s covering every
// output and ending on what ends it on X11; which backend the programs
// choose; and how they end when the compositor dies under them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scene/variant.h"
#include "tests/support/frame_match.h"
#include "tests/support/wayland_session.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr auto kWait = 20s;
constexpr int kMaxTicks = 15;

// Waits until `output` shows a whole frame of `variant` (the second of now,
// any tick count of it), as the snapshot tool draws it.
::testing::AssertionResult ShowsAFrame(const SwaySession& sway, const std::string& output,
                                       const Variant& variant) {
  FrameMatcher matcher(variant);
  Screenshot shot;
  std::string why;
  bool shown = WaitUntil(
      [&] {
        if (!sway.Capture(output, &shot, &why)) return false;
        return matcher.TicksShown(shot, std::time(nullptr), kMaxTicks) >= 0;
      },
      std::chrono::seconds(10));
  if (shown) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << output << " shows no frame (" << why << ", "
                                       << shot.CountNotBlack() << " pixels not black of "
                                       << shot.width << "x" << shot.height << ")";
}

// Waits until `output` is black all over.
::testing::AssertionResult ShowsBlack(const SwaySession& sway, const std::string& output) {
  Screenshot shot;
  std::string why;
  bool black = WaitUntil(
      [&] { return sway.Capture(output, &shot, &why) && shot.width > 0 && shot.CountNotBlack() == 0; },
      std::chrono::seconds(10));
  if (black) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << output << " is not black (" << why << ", "
                                       << shot.CountNotBlack() << " pixels not black)";
}

class ProgramsOnSwayTest : public ::testing::Test {
 protected:
  virtual SwayOptions Options() const { return {}; }

  void SetUp() override {
    sway_ = std::make_unique<SwaySession>(Options());
    if (!sway_->unavailable().empty()) GTEST_SKIP() << sway_->unavailable();
    ASSERT_TRUE(sway_->ok()) << sway_->error();
  }

  ChildProcess Start(const std::string& program, const std::vector<std::string>& args,
                     Env env = {}) {
    env.emplace_back("TZ", "UTC");
    ChildProcess child = sway_->Spawn(sway_->Reachable(BuiltProgram(program)), args, env);
    EXPECT_TRUE(child.started()) << child.error();
    return child;
  }

  void Sway(const std::vector<std::string>& args) {
    SessionToolRun run = sway_->Msg(args);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
  }

  // Whether sway's tree holds `text` (within the wait).
  bool TreeHas(const std::string& text) {
    return WaitUntil([&] { return sway_->Msg({"-t", "get_tree"}).out.find(text) != std::string::npos; },
                     kWait);
  }

  // The saver's process, started and showing its clock on `output`.
  ChildProcess StartSaver(const std::string& output) {
    ChildProcess saver = Start("kelvane_saver", {"/s"});
    EXPECT_TRUE(ShowsAFrame(*sway_, output, kSaverVariant)) << saver.Describe() << saver.Stderr();
    return saver;
  }

  static ::testing::AssertionResult EndsWith(ChildProcess& child, int code) {
    if (!child.Wait(kWait)) return ::testing::AssertionFailure() << "still running";
    if (child.exitCode() != code)
      return ::testing::AssertionFailure() << child.Describe() << "\n" << child.Stderr();
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<SwaySession> sway_;
};

TEST_F(ProgramsOnSwayTest, TheWindowShowsTheClockIsResizedAndClosed) {
  ChildProcess kelvane = Start("kelvane", {});
  ASSERT_TRUE(TreeHas("\"app_id\": \"org.kelvane.Kelvane\""))
      << kelvane.Describe() << kelvane.Stderr() << sway_->Msg({"-t", "get_tree"}).out;
  EXPECT_TRUE(ShowsAFrame(*sway_, "HEADLESS-1", kWindowVariant));
  // Floated and resized by the compositor: the new size is taken.
  Sway({"[app_id=\"org.kelvane.Kelvane\"]", "floating", "enable"});
  Sway({"[app_id=\"org.kelvane.Kelvane\"]", "resize", "set", "400", "300"});
  EXPECT_TRUE(TreeHas("\"width\": 400,\n")) << sway_->Msg({"-t", "get_tree"}).out;
  // Back to filling the output, the picture is the frame of that size again.
  Sway({"[app_id=\"org.kelvane.Kelvane\"]", "floating", "disable"});
  EXPECT_TRUE(ShowsAFrame(*sway_, "HEADLESS-1", kWindowVariant));
  // The close box: WM_CLOSE, and the program ends as it does on X11.
  Sway({"[app_id=\"org.kelvane.Kelvane\"]", "kill"});
  EXPECT_TRUE(EndsWith(kelvane, 0));
  EXPECT_EQ(kelvane.Stderr(), "");
}

TEST_F(ProgramsOnSwayTest, TheSaverEndsOnAKeyAndOnAClick) {
  std::string why;
  ASSERT_TRUE(sway_->AddKeyboard(&why)) << why;
  ASSERT_TRUE(sway_->AddPointer(&why)) << why;
  ChildProcess saver = StartSaver("HEADLESS-1");
  ASSERT_TRUE(TreeHas("\"type\": \"output\"")) << saver.Stderr();
  SleepMs(300);
  ASSERT_FALSE(saver.Exited()) << saver.Describe() << saver.Stderr();
  SessionToolRun typed = sway_->Type({"-k", "space"});
  ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
  EXPECT_TRUE(EndsWith(saver, 0));

  ChildProcess again = StartSaver("HEADLESS-1");
  Sway({"seat", "-", "cursor", "press", "button1"});
  Sway({"seat", "-", "cursor", "release", "button1"});
  EXPECT_TRUE(EndsWith(again, 0));
}

TEST_F(ProgramsOnSwayTest, TheSaverEndsOnAMoveOfMoreThanFourPixels) {
  std::string why;
  ASSERT_TRUE(sway_->AddPointer(&why)) << why;
  Sway({"seat", "-", "cursor", "set", "100", "100"});
  ChildProcess saver = StartSaver("HEADLESS-1");
  // Where the pointer first shows over the saver is the anchor.
  Sway({"seat", "-", "cursor", "move", "1", "0"});
  SleepMs(300);
  Sway({"seat", "-", "cursor", "move", "2", "0"});
  SleepMs(500);
  ASSERT_FALSE(saver.Exited()) << "ended on a move of 3 pixels: " << saver.Describe();
  Sway({"seat", "-", "cursor", "move", "2", "0"});
  EXPECT_TRUE(EndsWith(saver, 0));
}

TEST_F(ProgramsOnSwayTest, OneSaverPerSessionAndASecondStartEndsAtOnce) {
  ChildProcess saver = StartSaver("HEADLESS-1");
  ChildProcess second = Start("kelvane_saver", {"/s"});
  EXPECT_TRUE(EndsWith(second, 0));
  EXPECT_FALSE(saver.Exited());
  saver.Signal(SIGTERM);
  ASSERT_TRUE(saver.Wait(kWait)) << "SIGTERM did not end the saver";
  EXPECT_EQ(saver.termSignal(), SIGTERM) << saver.Describe();
}

TEST_F(ProgramsOnSwayTest, ThePreviewStaysOnX11) {
  // /p lives in another X client's window: without DISPLAY it fails as on
  // X11, whatever the Wayland session.
  ChildProcess preview = Start("kelvane_saver", {"/p", "1234"});
  ASSERT_TRUE(preview.Wait(kWait));
  EXPECT_NE(preview.exitCode(), 0);
  EXPECT_NE(preview.Stderr().find("DISPLAY is not set"), std::string::npos) << preview.Stderr();
}

TEST_F(ProgramsOnSwayTest, TheBackendChoiceWithTheRealPrograms) {
  // Forced to X11 in a session without XWayland or DISPLAY: the X11 error.
  ChildProcess forced = Start("kelvane", {}, {{"KELVANE_BACKEND", "x11"}});
  ASSERT_TRUE(forced.Wait(kWait));
  EXPECT_EQ(forced.exitCode(), 1);
  EXPECT_EQ(forced.Stderr(), "kelvane: cannot open X display: DISPLAY is not set\n");

  // A compositor that cannot be reached, with DISPLAY set: X11, one line.
  XvfbServer x;
  ASSERT_TRUE(x.ok()) << x.error();
  ChildProcess fallback = Start("kelvane", {},
                                {{"WAYLAND_DISPLAY", "no-such-compositor"}, {"DISPLAY", x.display()}});
  SleepMs(1500);
  EXPECT_FALSE(fallback.Exited()) << fallback.Describe() << fallback.Stderr();
  std::string err = fallback.Stderr();
  EXPECT_EQ(CountLines(err, "kelvane: "), 1) << err;
  EXPECT_NE(err.find("using X11 on " + x.display()), std::string::npos) << err;
  fallback.Kill();
}

TEST_F(ProgramsOnSwayTest, TheCompositorKilledUnderTheProgramsEndsThemWithOneLine) {
  ChildProcess kelvane = Start("kelvane", {});
  ASSERT_TRUE(TreeHas("\"app_id\": \"org.kelvane.Kelvane\""))
      << kelvane.Describe() << kelvane.Stderr() << sway_->Msg({"-t", "get_tree"}).out;
  ChildProcess saver = Start("kelvane_saver", {"/s"});
  ASSERT_TRUE(ShowsAFrame(*sway_, "HEADLESS-1", kSaverVariant));
  sway_->KillCompositor();
  for (ChildProcess* p : {&kelvane, &saver}) {
    ASSERT_TRUE(p->Wait(5s)) << "hangs once the compositor is gone";
    EXPECT_EQ(p->exitCode(), 1) << p->Describe();
    EXPECT_EQ(CountLines(p->Stderr(), ""), 1) << p->Stderr();
    EXPECT_NE(p->Stderr().find("Wayland compositor"), std::string::npos) << p->Stderr();
  }
}

// Nanoseconds the process's threads have run.
long long CpuNs(pid_t pid) {
  long long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  return total;
}

TEST_F(ProgramsOnSwayTest, AHiddenWindowDrawsNoFrames) {
  ChildProcess kelvane = Start("kelvane", {});
  ASSERT_TRUE(ShowsAFrame(*sway_, "HEADLESS-1", kWindowVariant)) << kelvane.Stderr();
  auto cpuOver = [&](int ms) {
    long long before = CpuNs(kelvane.pid());
    SleepMs(ms);
    return CpuNs(kelvane.pid()) - before;
  };
  long long shown = cpuOver(2000);
  Sway({"[app_id=\"org.kelvane.Kelvane\"]", "move", "container", "to", "workspace", "9"});
  SleepMs(500);  // past the quarter second after which it counts as hidden
  long long hidden = cpuOver(2000);
  EXPECT_LT(hidden * 5, shown) << "CPU ns while hidden " << hidden << ", while shown " << shown;
  // Shown again, it draws again.
  Sway({"workspace", "9"});
  EXPECT_TRUE(ShowsAFrame(*sway_, "HEADLESS-1", kWindowVariant));
  EXPECT_GT(cpuOver(2000) * 5, shown);
}

class SaverOnTwoOutputsTest : public ProgramsOnSwayTest {
 protected:
  SwayOptions Options() const override {
    SwayOptions o;
    o.outputs = {{640, 480}, {640, 480}};
    o.nested = true;  // so that an output can be unplugged
    return o;
  }
};

TEST_F(SaverOnTwoOutputsTest, TheClockGoesWhereThePointerIsAndEveryOutputIsCovered) {
  std::string why;
  ASSERT_TRUE(sway_->AddPointer(&why)) << why;
  Sway({"seat", "-", "cursor", "set", "900", "200"});
  ChildProcess saver = StartSaver("WL-2");
  EXPECT_TRUE(ShowsBlack(*sway_, "WL-1"));
  // An output added is covered at once, one unplugged takes its cover along.
  Sway({"create_output"});
  EXPECT_TRUE(ShowsBlack(*sway_, "WL-3"));
  ASSERT_TRUE(sway_->Unplug("WL-1", &why)) << why;
  EXPECT_TRUE(ShowsAFrame(*sway_, "WL-2", kSaverVariant));
  EXPECT_TRUE(ShowsBlack(*sway_, "WL-3"));
  EXPECT_FALSE(saver.Exited()) << saver.Describe() << saver.Stderr();
}

}  // namespace
}  // namespace kelvane::test
