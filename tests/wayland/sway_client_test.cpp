// The Wayland backend on a headless sway, through wayland_show: the picture
// a window and the covers show against the frame the scene code renders, the
// events input and the compositor cause, monitors that come and go, the
// single-instance lock, and the ends a client meets when the compositor dies
// or memory is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/user/backend_choice.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/state.h"
#include "scene/variant.h"
#include "tests/support/artifacts.h"
#include "tests/support/wayland_session.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr char kTime[] = "2024-05-06T10:08:30";
constexpr auto kWait = 20s;

// The frame the scene code renders for a client area (and a back buffer) of
// width x height at kTime after `ticks` ticks, as the snapshot tool renders it.
Screenshot ExpectedFrame(const Variant& variant, int width, int height, int ticks = 0) {
  std::tm time{};
  strptime(kTime, "%Y-%m-%dT%H:%M:%S", &time);
  SceneState state;
  state.variant = &variant;
  state.screenWidth = width;
  state.screenHeight = height;
  CreateBackBuffer(state, nullptr);
  SetEngineSize(state, width, height, variant.resizeFactor);
  state.lastSecond = time.tm_sec;
  state.tickCount = ticks;
  RenderFrameAt(state, time);
  Screenshot shot;
  gdi::PixelView view;
  if (gdi::GetDCPixels(state.backBuffer, &view)) {
    shot.width = view.width;
    shot.height = view.height;
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x)
        shot.pixels.push_back(view.pixels[static_cast<std::size_t>(y) * view.stride + x] & 0xFFFFFF);
  }
  DestroyBackBuffer(state);
  return shot;
}

// Empty when the output shows exactly `expected`; else what differs (and the
// two pictures are left in the artifacts folder).
std::string CompareOnce(const SwaySession& sway, const std::string& output,
                        const Screenshot& expected, const std::string& name) {
  Screenshot shown;
  std::string why;
  if (!sway.Capture(output, &shown, &why)) return why;
  if (shown.width != expected.width || shown.height != expected.height)
    return output + " is " + std::to_string(shown.width) + "x" + std::to_string(shown.height) +
           ", the frame " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
  int differing = shown.Differences(expected);
  if (differing == 0) return "";
  std::string path = WriteArtifactPng(name + "-shown.png", shown.pixels.data(), shown.width,
                                      shown.height, shown.width);
  WriteArtifactPng(name + "-expected.png", expected.pixels.data(), expected.width, expected.height,
                   expected.width);
  return std::to_string(differing) + " pixels of " + output + " differ from the frame (" + path +
         " and the expected beside it)";
}

// CompareOnce, until the output shows the frame: the compositor draws its
// outputs in its own time after a change.
std::string CompareOutput(const SwaySession& sway, const std::string& output,
                          const Screenshot& expected, const std::string& name) {
  std::string difference;
  WaitUntil([&] { return (difference = CompareOnce(sway, output, expected, name)).empty(); },
            std::chrono::seconds(10));
  return difference;
}

class SwayClientTest : public ::testing::Test {
 protected:
  virtual SwayOptions Options() const { return {}; }

  void SetUp() override {
    sway_ = std::make_unique<SwaySession>(Options());
    if (!sway_->unavailable().empty()) GTEST_SKIP() << sway_->unavailable();
    ASSERT_TRUE(sway_->ok()) << sway_->error();
  }

  ChildProcess Show(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> all = {"--time", kTime};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess child = sway_->Spawn(sway_->Reachable(BuiltProgram("wayland_show")), all, env);
    EXPECT_TRUE(child.started()) << child.error();
    return child;
  }

  // Waits for a line starting with `prefix` (the `count`th such).
  static ::testing::AssertionResult Printed(ChildProcess& child, const std::string& prefix,
                                            int count = 1) {
    if (WaitForLines(child, prefix, count, kWait)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no " << count << " x \"" << prefix << "\" (" << child.Describe() << ")\nstdout:\n"
           << child.Stdout() << "stderr:\n" << child.Stderr();
  }

  void Sway(const std::vector<std::string>& args) {
    SessionToolRun run = sway_->Msg(args);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
  }

  std::unique_ptr<SwaySession> sway_;
};

TEST_F(SwayClientTest, ToplevelShowsTheFramePixelForPixelWithItsTitleAndAppId) {
  ChildProcess show = Show({"--dialog"});
  ASSERT_TRUE(Printed(show, "shown 1 640x480"));
  ASSERT_TRUE(Printed(show, "shown 2 "));
  EXPECT_NE(show.Stdout().find("connected layer-shell=yes server-decorations=yes"), std::string::npos);
  EXPECT_NE(show.Stdout().find("configured 1 640x480"), std::string::npos) << show.Stdout();
  // The dialog floats over its owner at its own size; the owner fills the
  // output below it. Close the dialog's view from the picture: move it away.
  SessionToolRun tree = sway_->Msg({"-t", "get_tree"});
  EXPECT_NE(tree.out.find("\"app_id\": \"org.kelvane.Kelvane\""), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("\"name\": \"\xE3\x82\xB1\xE3\x83\xAB\xE3\x83\x99\xE3\x83\xBC\xE3\x83\xB3\""),
            std::string::npos)
      << "the title, in UTF-8:\n" << tree.out;
  EXPECT_NE(tree.out.find("\"floating_nodes\": [\n"), std::string::npos);
  EXPECT_NE(tree.out.find("\"name\": \"dialog\""), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("\"width\": 300,\n"), std::string::npos) << tree.out;
  Sway({"[title=\"dialog\"]", "move", "scratchpad"});
  EXPECT_EQ(CompareOutput(*sway_, "HEADLESS-1", ExpectedFrame(kWindowVariant, 640, 480), "toplevel"),
            "");
}

TEST_F(SwayClientTest, AnimatedFramesShowOnlyWhatChangedAndEndUpExact) {
  // Frames go into the buffers in turn, each brought up to date with only
  // the tiles that changed since it was last shown: after a run of them
  // the output holds the last frame, every pixel of it.
  ChildProcess show = Show({"--animate", "--stop-after", "23"});
  ASSERT_TRUE(Printed(show, "stopped ticks="));
  std::string line = LinesStarting(show.Stdout(), "stopped ticks=").front();
  int ticks = std::stoi(line.substr(std::string("stopped ticks=").size()));
  EXPECT_GT(ticks, 10);
  EXPECT_EQ(CompareOutput(*sway_, "HEADLESS-1", ExpectedFrame(kWindowVariant, 640, 480, ticks),
                          "animated"),
            "");
  EXPECT_NE(CompareOnce(*sway_, "HEADLESS-1", ExpectedFrame(kWindowVariant, 640, 480, ticks - 1),
                        "previous"),
            "")
      << "the frames do not differ: nothing was shown in part";
}

TEST_F(SwayClientTest, InputAndTheCompositorsRequestsArriveAsNeutralEvents) {
  std::string why;
  ASSERT_TRUE(sway_->AddKeyboard(&why)) << why;
  ASSERT_TRUE(sway_->AddPointer(&why)) << why;
  ChildProcess show = Show({});
  ASSERT_TRUE(Printed(show, "shown 1 640x480"));
  ASSERT_TRUE(Printed(show, "focus-in 1"));

  // The pointer in the window: enter, motion, buttons (left and right).
  Sway({"seat", "-", "cursor", "set", "100", "120"});
  ASSERT_TRUE(Printed(show, "enter 1 100,120 root 100,120"));
  Sway({"seat", "-", "cursor", "move", "5", "0"});
  ASSERT_TRUE(Printed(show, "motion 1 105,120"));
  Sway({"seat", "-", "cursor", "press", "button1"});
  Sway({"seat", "-", "cursor", "release", "button1"});
  Sway({"seat", "-", "cursor", "press", "button3"});
  ASSERT_TRUE(Printed(show, "button-down 1 1 105,120"));
  ASSERT_TRUE(Printed(show, "button-up 1 1 105,120"));
  ASSERT_TRUE(Printed(show, "button-down 1 3 105,120"));

  // Keys as Windows names them: the letter's capital whatever its case, the
  // character it typed; Escape.
  SessionToolRun typed = sway_->Type({"aZ"});
  ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
  ASSERT_TRUE(Printed(show, "key-down 1 vk=0x41 char=0x61"));
  ASSERT_TRUE(Printed(show, "key-up 1 vk=0x41"));
  ASSERT_TRUE(Printed(show, "key-down 1 vk=0x5A char=0x5A"));
  typed = sway_->Type({"-k", "Escape", "-k", "F5"});
  ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
  ASSERT_TRUE(Printed(show, "key-down 1 vk=0x1B char=0x1B"));
  ASSERT_TRUE(Printed(show, "key-down 1 vk=0x74 char=0x00"));

  // Another window takes the focus; a floated window resized by the
  // compositor gets its new size; a close request from the compositor.
  ChildProcess other = Show({"--title", "other"});
  ASSERT_TRUE(Printed(other, "shown 1"));
  ASSERT_TRUE(Printed(show, "focus-out 1"));
  other.Kill();
  Sway({"[title=\"\xE3\x82\xB1\xE3\x83\xAB\xE3\x83\x99\xE3\x83\xBC\xE3\x83\xB3\"]", "floating", "enable"});
  Sway({"[title=\"\xE3\x82\xB1\xE3\x83\xAB\xE3\x83\x99\xE3\x83\xBC\xE3\x83\xB3\"]", "resize", "set", "400",
        "300"});
  ASSERT_TRUE(Printed(show, "configured 1 400x300"));
  ASSERT_TRUE(Printed(show, "shown 1 400x300"));
  Sway({"[title=\"\xE3\x82\xB1\xE3\x83\xAB\xE3\x83\x99\xE3\x83\xBC\xE3\x83\xB3\"]", "kill"});
  ASSERT_TRUE(Printed(show, "close 1"));
  ASSERT_TRUE(show.Wait(kWait));
  EXPECT_EQ(show.exitCode(), 0) << show.Stderr();
}

TEST_F(SwayClientTest, AHiddenWindowIsAskedForNoFrames) {
  ChildProcess show = Show({"--animate"});
  ASSERT_TRUE(Printed(show, "frame 1", 5)) << "frames while shown";
  // On a workspace nobody sees, the compositor asks for no frame; back on
  // the one shown, frames come again.
  // The window is then reported covered whole, so that the layer above
  // draws nothing; uncovered once a frame is wanted again.
  EXPECT_EQ(CountLines(show.Stdout(), "covered 1"), 0) << show.Stdout();
  Sway({"[app_id=\"org.kelvane.Kelvane\"]", "move", "container", "to", "workspace", "9"});
  ASSERT_TRUE(Printed(show, "covered 1"));
  int before = CountLines(show.Stdout(), "frame 1");
  SleepMs(1500);
  EXPECT_EQ(CountLines(show.Stdout(), "frame 1"), before) << "frames drawn while hidden";
  Sway({"workspace", "9"});
  ASSERT_TRUE(Printed(show, "uncovered 1"));
  ASSERT_TRUE(Printed(show, "frame 1", before + 5)) << "no frames once shown again";
}

TEST_F(SwayClientTest, AWindowHiddenAndShownAgainIsAskedForFramesAgain) {
  ChildProcess show = Show({"--animate", "--remap-after", "3"});
  ASSERT_TRUE(Printed(show, "remapped"));
  ASSERT_TRUE(Printed(show, "mapped 1", 2));
  ASSERT_TRUE(Printed(show, "frame 1", 8)) << "no frames once shown again";
  EXPECT_EQ(CountLines(show.Stdout(), "covered 1"), 0) << show.Stdout();
}

class SwayTwoOutputsTest : public SwayClientTest {
 protected:
  SwayOptions Options() const override {
    SwayOptions o;
    o.outputs = {{640, 480}, {320, 240}};
    o.nested = true;  // so that an output can be unplugged
    return o;
  }
};

TEST_F(SwayTwoOutputsTest, CoversFollowTheOutputsAndShowTheFrameOnEach) {
  std::string why;
  ASSERT_TRUE(sway_->AddKeyboard(&why)) << why;
  ASSERT_TRUE(sway_->AddPointer(&why)) << why;
  ChildProcess show = Show({"--covers", "--cursor", "hidden"});
  ASSERT_TRUE(Printed(show, "shown ", 2));
  EXPECT_NE(show.Stdout().find("WL-1:0,0,640x480@1 WL-2:640,0,320x240@1"), std::string::npos)
      << show.Stdout();
  EXPECT_EQ(CompareOutput(*sway_, "WL-1", ExpectedFrame(kSaverVariant, 640, 480), "cover-1"), "");
  EXPECT_EQ(CompareOutput(*sway_, "WL-2", ExpectedFrame(kSaverVariant, 320, 240), "cover-2"), "");
  // The keyboard is the covers' (one of them); the pointer over the second
  // output is in its cover, at its place in the layout.
  ASSERT_TRUE(Printed(show, "focus-in "));
  Sway({"seat", "-", "cursor", "set", "700", "100"});
  ASSERT_TRUE(Printed(show, "enter 2 60,100 root 700,100"));
  Sway({"seat", "-", "cursor", "move", "3", "4"});
  ASSERT_TRUE(Printed(show, "motion 2 63,104 root 703,104"));
  // What ends a saver reaches the covers: a click where the pointer is, a
  // key on the cover that has the keyboard.
  Sway({"seat", "-", "cursor", "press", "button1"});
  ASSERT_TRUE(Printed(show, "button-down 2 1 63,104 root 703,104"));
  SessionToolRun typed = sway_->Type({"-k", "Escape"});
  ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
  ASSERT_TRUE(Printed(show, "key-down "));
  EXPECT_NE(show.Stdout().find("vk=0x1B"), std::string::npos) << show.Stdout();

  // A new output gets a cover at once; one that is unplugged takes its cover
  // along, and the others stay.
  Sway({"create_output"});
  ASSERT_TRUE(Printed(show, "created 3 cover WL-3"));
  ASSERT_TRUE(Printed(show, "covers 3"));
  ASSERT_TRUE(Printed(show, "shown 3 "));
  ASSERT_TRUE(sway_->Unplug("WL-2", &why)) << why;
  ASSERT_TRUE(Printed(show, "host-gone 2"));
  ASSERT_TRUE(Printed(show, "covers 2"));
  EXPECT_EQ(CompareOutput(*sway_, "WL-1", ExpectedFrame(kSaverVariant, 640, 480), "cover-1-after"),
            "");
  EXPECT_FALSE(show.Exited()) << show.Describe() << show.Stderr();
  // The keyboard moving between the covers, or leaving the one that went,
  // is no grab lost.
  EXPECT_EQ(show.Stdout().find("grab-lost"), std::string::npos) << show.Stdout();
}

class SwayTwoHeadlessOutputsTest : public SwayClientTest {
 protected:
  SwayOptions Options() const override {
    SwayOptions o;
    o.outputs = {{640, 480}, {320, 240}};
    return o;
  }
};

TEST_F(SwayTwoHeadlessOutputsTest, TheClockGoesToTheOutputUnderThePointerTheOthersAreBlack) {
  std::string why;
  ASSERT_TRUE(sway_->AddPointer(&why)) << why;
  Sway({"seat", "-", "cursor", "set", "700", "100"});
  ChildProcess show = Show({"--covers", "--clock-on-main", "--cursor", "hidden"});
  ASSERT_TRUE(Printed(show, "shown ", 2));
  // The first monitor holds the clock until the pointer is seen in a cover;
  // then the clock's cover moves to the pointer's monitor, the black one
  // from there to the first.
  ASSERT_TRUE(Printed(show, "clock HEADLESS-2")) << "the pointer's monitor is never the main one";
  ASSERT_TRUE(Printed(show, "moved 2 HEADLESS-1"));
  ASSERT_TRUE(Printed(show, "moved 1 HEADLESS-2"));
  ASSERT_TRUE(Printed(show, "configured 1 320x240"));
  ASSERT_TRUE(Printed(show, "exposed 1 320x240"));
  EXPECT_NE(show.Stdout().find("display 960x480 dpi=96 HEADLESS-2:640,0,320x240@1 HEADLESS-1:"),
            std::string::npos)
      << show.Stdout();
  EXPECT_EQ(CompareOutput(*sway_, "HEADLESS-2", ExpectedFrame(kSaverVariant, 320, 240), "clock"),
            "");
  Screenshot black;
  black.width = 640;
  black.height = 480;
  black.pixels.assign(640 * 480, 0);
  EXPECT_EQ(CompareOutput(*sway_, "HEADLESS-1", black, "black"), "");
}

class SwayScaledTest : public SwayClientTest {
 protected:
  SwayOptions Options() const override {
    SwayOptions o;
    o.outputs = {{640, 480}};
    o.scale = 2;
    return o;
  }
};

TEST_F(SwayScaledTest, ADoubledOutputIsDrawnInItsOwnPixels) {
  ChildProcess show = Show({"--covers"});
  ASSERT_TRUE(Printed(show, "shown 1 640x480"));
  EXPECT_NE(show.Stdout().find("dpi=192 HEADLESS-1:0,0,640x480@2"), std::string::npos)
      << show.Stdout();
  // Every line is one pixel of the output: the frame of the output's own size.
  EXPECT_EQ(CompareOutput(*sway_, "HEADLESS-1", ExpectedFrame(kSaverVariant, 640, 480), "scaled"), "");
}

TEST_F(SwayScaledTest, AWindowOnADoubledOutputIsSizedAndDrawnInItsPixels) {
  // Tiled over the whole output: 320 x 240 of the layout, 640 x 480 pixels.
  ChildProcess show = Show({});
  ASSERT_TRUE(Printed(show, "shown 1 640x480"));
  EXPECT_NE(show.Stdout().find("configured 1 640x480"), std::string::npos) << show.Stdout();
  EXPECT_EQ(CompareOutput(*sway_, "HEADLESS-1", ExpectedFrame(kWindowVariant, 640, 480),
                          "scaled-window"),
            "");
}

TEST_F(SwayClientTest, OneInstancePerSessionHeldUntilTheHolderEnds) {
  ChildProcess first = Show({"--lock", "saver"});
  ASSERT_TRUE(Printed(first, "shown 1"));
  ChildProcess second = Show({"--lock", "saver"});
  ASSERT_TRUE(second.Wait(kWait));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.Stdout(), "locked-out\n");
  // Another name is another lock.
  ChildProcess window = Show({"--lock", "window"});
  ASSERT_TRUE(Printed(window, "shown 1"));
  // The lock goes with its holder, however it ends.
  first.Signal(SIGKILL);
  ASSERT_TRUE(first.Wait(kWait));
  ChildProcess third = Show({"--lock", "saver"});
  ASSERT_TRUE(Printed(third, "shown 1"));
}

TEST_F(SwayClientTest, ACompositorThatDiesEndsTheClientWithOneLine) {
  ChildProcess show = Show({"--animate"});
  ASSERT_TRUE(Printed(show, "frame 1", 3));
  sway_->KillCompositor();
  ASSERT_TRUE(show.Wait(kWait)) << "the client hangs without its compositor";
  EXPECT_EQ(show.exitCode(), 1) << show.Describe();
  EXPECT_EQ(CountLines(show.Stderr(), ""), 1) << show.Stderr();
  EXPECT_EQ(show.Stderr().rfind("wayland_show: lost the connection to the Wayland compositor", 0), 0u)
      << show.Stderr();
}

// Sets variables for the life of the object, and puts them back after.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SwayClientTest, TheBackendChoiceTakesAReachableCompositorAndElseFallsBackWithOneLine) {
  using user::backend::Choice;
  using user::backend::ChooseBackend;
  using user::backend::System;
  // What stands in for the X11 backend here: a backend that is never
  // connected, counted.
  int x11Made = 0;
  auto makeX11 = [&]() -> std::unique_ptr<user::backend::Backend> {
    ++x11Made;
    return user::backend::MakeWaylandBackend();
  };
  ScopedEnvironment env;
  env.Set("KELVANE_BACKEND", nullptr);
  env.Set("WAYLAND_SOCKET", nullptr);
  env.Set("XDG_RUNTIME_DIR", sway_->runtimeDir().c_str());
  env.Set("WAYLAND_DISPLAY", sway_->socket().c_str());
  env.Set("DISPLAY", ":97");

  ::testing::internal::CaptureStderr();
  Choice wayland = ChooseBackend(makeX11, false, "kelvane");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(wayland.backend) << wayland.error;
  EXPECT_EQ(wayland.system, System::kWayland);
  EXPECT_TRUE(wayland.connected);
  auto display = wayland.backend->ReadDisplay();
  ASSERT_EQ(display.monitors.size(), 1u);
  EXPECT_EQ(display.monitors[0].name, "HEADLESS-1");
  EXPECT_EQ(x11Made, 0);

  // The saver's preview lives in an X client's window: X11 all the same.
  Choice preview = ChooseBackend(makeX11, true, "kelvane_saver");
  EXPECT_EQ(preview.system, System::kX11);
  EXPECT_EQ(x11Made, 1);

  env.Set("WAYLAND_DISPLAY", "no-such-socket");
  ::testing::internal::CaptureStderr();
  Choice fallback = ChooseBackend(makeX11, false, "kelvane");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kelvane: cannot connect to the Wayland compositor no-such-socket: No such file or "
            "directory; using X11 on :97\n");
  EXPECT_EQ(fallback.system, System::kX11);
  EXPECT_TRUE(fallback.backend);
  EXPECT_FALSE(fallback.connected);
  EXPECT_EQ(x11Made, 2);
}

TEST_F(SwayClientTest, ConnectingFailsWithTheReason) {
  ChildProcess show = Show({}, {{"WAYLAND_DISPLAY", "no-such-socket"}});
  ASSERT_TRUE(show.Wait(kWait));
  EXPECT_EQ(show.exitCode(), 1);
  EXPECT_EQ(show.Stderr(),
            "wayland_show: cannot connect to the Wayland compositor no-such-socket: No such file or "
            "directory\n");
}

TEST_F(SwayClientTest, ABufferThatCannotBeMadeEndsTheClientWithOneLine) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  ChildProcess show = Show({}, {{"LD_PRELOAD", sway_->Reachable(BuiltProgram("kelvane_memfd_refusal.so"))},
                                {"ASAN_OPTIONS", std::string(asan ? asan : "") +
                                                     ":verify_asan_link_order=0"}});
  ASSERT_TRUE(show.Wait(kWait)) << show.Stdout();
  EXPECT_EQ(show.exitCode(), 1) << show.Stdout();
  EXPECT_EQ(show.Stderr(),
            "wayland_show: cannot make a 640x480 window buffer: memfd_create: Cannot allocate "
            "memory\n");
}

}  // namespace
}  // namespace kelvane::test
