// The Wayland backend on weston, a compositor with neither the layer shell nor
// server-side decorations: a toplevel framed by libdecor, and covers as
// fullscreen toplevels, seen through weston's screenshooter. On weston's
// headless backend, which has no input; and nested in a headless sway (its
// outputs windows there), where it has sway's keyboard and several outputs.
#include <gtest/gtest.h>
#include <png.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/state.h"
#include "scene/variant.h"
#include "tests/support/artifacts.h"
#include "tests/support/frame_match.h"
#include "tests/support/wayland_session.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// Given both to the clients, through --time, and to Frame below, so the picture on the screen and
// the expected one stand at the same second and can be compared pixel for pixel.
constexpr char kTime[] = "2024-05-06T10:08:30";

// Renders the expected picture in the test's own process with the scene code. The tick count stays
// at its initial value, so this matches a client that is not animating.
Screenshot Frame(const Variant& variant, int width, int height) {
  std::tm time{};
  strptime(kTime, "%Y-%m-%dT%H:%M:%S", &time);
  SceneState state;
  state.variant = &variant;
  state.screenWidth = width;
  state.screenHeight = height;
  // The call takes no size of its own, so the screen size has to be in the state before it.
  CreateBackBuffer(state, nullptr);
  SetEngineSize(state, width, height, variant.resizeFactor);
  state.lastSecond = time.tm_sec;
  RenderFrameAt(state, time);
  Screenshot shot;
  gdi::PixelView view;
  if (gdi::GetDCPixels(state.backBuffer, &view)) {
    shot.width = view.width;
    shot.height = view.height;
    // Rows in the buffer are `stride` pixels apart, which need not equal the width, so pixel (x,
    // y) is read at y * stride + x and packed without gaps. The top byte is masked off, as
    // ReadShot does, so that only colour is compared.
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x)
        shot.pixels.push_back(view.pixels[static_cast<std::size_t>(y) * view.stride + x] & 0xFFFFFF);
  }
  // The pixels have been copied into `shot` by now; the view is not used after this.
  DestroyBackBuffer(state);
  return shot;
}

// The PNG at `path` (alpha dropped, the file removed), or an empty picture
// with *why.
Screenshot ReadShot(const std::string& path, std::string* why) {
  Screenshot shot;
  // An empty path means the screenshot itself failed. *why is left alone, so the reason already
  // put there survives.
  if (path.empty()) return shot;
  // libpng's simplified reader wants the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str())) {
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in a little-endian word
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows, which is how `pixels` is sized: one 32-bit word
    // for each pixel.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
      shot.width = static_cast<int>(image.width);
      shot.height = static_cast<int>(image.height);
      for (std::uint32_t p : pixels) shot.pixels.push_back(p & 0xFFFFFF);
    }
  }
  // The width is set only after both reading steps succeed, so 0 stands for either failure, and
  // callers test it the same way.
  if (shot.width == 0) *why = "cannot read " + path;
  // Removed even when it could not be read, since the waiting loops take a new screenshot on each
  // try.
  unlink(path.c_str());
  return shot;
}

// The screen as weston's screenshooter sees it, or an empty picture with *why.
Screenshot ScreenOf(const WestonSession& weston, std::string* why) {
  // The screenshot is taken before ReadShot runs, because it is its argument; both report through
  // the same *why.
  return ReadShot(weston.Screenshot(why), why);
}

// Where `frame` appears whole in `screen` (its top-left pixel), or {-1, -1}.
std::pair<int, int> Find(const Screenshot& screen, const Screenshot& frame) {
  // Tries each position where the frame fits whole, row by row, and gives up on one at its first
  // differing pixel. A 320x240 frame in a 640x480 screen has x from 0 to 320 and y from 0 to 240;
  // one as large as the screen can only be at {0, 0}; a larger one is never found.
  for (int y = 0; y + frame.height <= screen.height; ++y) {
    for (int x = 0; x + frame.width <= screen.width; ++x) {
      bool same = true;
      for (int fy = 0; same && fy < frame.height; ++fy)
        for (int fx = 0; same && fx < frame.width; ++fx)
          same = screen.Pixel(x + fx, y + fy) == frame.Pixel(fx, fy);
      if (same) return {x, y};
    }
  }
  return {-1, -1};
}

// Gives each test a weston session of its own. Clients are locals of the test body, so they are
// destroyed before the fixture's session.
class WestonClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    weston_ = std::make_unique<WestonSession>();
    // A session that is unavailable skips the test; one that is available but did not come up
    // fails it. The order of the two checks keeps these cases apart.
    if (!weston_->unavailable().empty()) GTEST_SKIP() << weston_->unavailable();
    ASSERT_TRUE(weston_->ok()) << weston_->error();
  }

  ChildProcess Show(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--time", kTime};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess child = weston_->Spawn(weston_->Reachable(BuiltProgram("wayland_show")), all);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // ChildProcess cannot do.
    EXPECT_TRUE(child.started()) << child.error();
    return child;
  }

  // Waits until the screen holds `frame` whole; where it is, or {-1, -1}
  // (the last screenshot left in the artifacts folder).
  std::pair<int, int> WaitForFrame(const Screenshot& frame, std::string* why) {
    std::pair<int, int> at{-1, -1};
    Screenshot screen;
    // Each try takes a fresh screenshot, as the compositor draws in its own time. A failed one
    // counts as not found yet, and the wait goes on.
    WaitUntil(
        [&] {
          screen = ScreenOf(*weston_, why);
          at = screen.width ? Find(screen, frame) : std::pair<int, int>{-1, -1};
          return at.first >= 0;
        },
        10s);
    if (at.first < 0 && screen.width)
      *why += " (screen: " +
              WriteArtifactPng("screen.png", screen.pixels.data(), screen.width, screen.height,
                               screen.width) +
              ")";
    return at;
  }

  std::unique_ptr<WestonSession> weston_;
};

TEST_F(WestonClientTest, AToplevelIsFramedByLibdecorAndShowsTheFrame) {
  std::string why;
  // Taken before the client starts, to tell later which pixels above the window are no longer the
  // bare desktop.
  Screenshot desktop = ScreenOf(*weston_, &why);
  ASSERT_GT(desktop.width, 0) << why;
  ChildProcess show = Show({"--size", "320x240"});
  ASSERT_TRUE(WaitForLines(show, "shown 1 320x240", 1, 20s)) << show.Stdout() << show.Stderr();
  EXPECT_NE(show.Stdout().find("connected layer-shell=no server-decorations=no"), std::string::npos);
  auto [x, y] = WaitForFrame(Frame(kWindowVariant, 320, 240), &why);
  ASSERT_GE(x, 0) << "the frame is nowhere on the screen " << why;
  // libdecor's title bar sits right above the content, where the desktop
  // showed before.
  Screenshot screen = ScreenOf(*weston_, &why);
  // Also keeps the loop below from reading rows above the top of the picture.
  ASSERT_GE(y, 20) << "no room for a title bar above the window";
  int changed = 0;
  for (int row = y - 20; row < y; ++row)
    for (int col = x; col < x + 320; ++col) changed += screen.Pixel(col, row) != desktop.Pixel(col, row);
  // The strip is 20 rows of 320 pixels, 6400 in all, and more than 5760 of them must have changed.
  // The remaining tenth leaves room for title bar pixels that happen to match the desktop.
  EXPECT_GT(changed, 20 * 320 * 9 / 10) << "no title bar above the window";
}

TEST_F(WestonClientTest, AFramedWindowHiddenAndShownAgainIsShownAgain) {
  ChildProcess show = Show({"--size", "320x240", "--animate", "--remap-after", "3"});
  ASSERT_TRUE(WaitForLines(show, "remapped", 1, 20s)) << show.Stdout() << show.Stderr();
  // The first such line is from the window's first showing; the second proves it was mapped again.
  ASSERT_TRUE(WaitForLines(show, "mapped 1", 2, 20s)) << show.Stdout() << show.Stderr();
  ASSERT_TRUE(WaitForLines(show, "frame 1", 8, 20s)) << show.Stdout() << show.Stderr();
}

TEST_F(WestonClientTest, CoversAreFullscreenToplevelsShowingTheFrame) {
  ChildProcess show = Show({"--covers"});
  ASSERT_TRUE(WaitForLines(show, "shown 1 640x480", 1, 20s)) << show.Stdout() << show.Stderr();
  EXPECT_NE(show.Stdout().find("created 1 cover headless"), std::string::npos) << show.Stdout();
  std::string why;
  // The frame is as large as the expected screen, so a match at {0, 0} leaves no room for a title
  // bar or border.
  auto at = WaitForFrame(Frame(kSaverVariant, 640, 480), &why);
  EXPECT_EQ(at, (std::pair<int, int>{0, 0})) << "the cover does not fill the screen " << why;
}

// The real saver on a compositor without the layer shell: a fullscreen
// toplevel showing the clock over the whole screen.
TEST_F(WestonClientTest, TheSaverIsAFullscreenToplevelShowingTheClock) {
  ChildProcess saver = weston_->Spawn(weston_->Reachable(BuiltProgram("kelvane_saver")), {"/s"},
                                      {{"TZ", "UTC"}});
  // The saver is not given a fixed time as wayland_show is, so its picture cannot be compared with
  // one frame made beforehand. The matcher gets the current time anew on each try, and a result of
  // 0 or more counts as a match.
  FrameMatcher matcher(kSaverVariant);
  std::string why;
  Screenshot screen;
  bool shown = WaitUntil(
      [&] {
        screen = ScreenOf(*weston_, &why);
        return screen.width && matcher.TicksShown(screen, std::time(nullptr), 15) >= 0;
      },
      10s);
  EXPECT_TRUE(shown) << "the saver does not fill the screen with the clock " << why << " "
                     << saver.Describe() << saver.Stderr();
  EXPECT_FALSE(saver.Exited()) << saver.Stderr();
}

// Runs weston as a client of sway: keys typed into sway reach weston's window, and weston hands
// them to whichever of its own clients has the keyboard.
class NestedWestonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/weston", X_OK) != 0) GTEST_SKIP() << "weston is not installed";
    sway_ = std::make_unique<SwaySession>();
    if (!sway_->unavailable().empty()) GTEST_SKIP() << sway_->unavailable();
    ASSERT_TRUE(sway_->ok()) << sway_->error();
    std::string why;
    ASSERT_TRUE(sway_->AddKeyboard(&why)) << why;
  }

  // Weston with `outputs` outputs of 320 x 240 (side by side in its layout).
  void StartWeston(int outputs) {
    weston_ = sway_->Spawn("weston", {"--backend=wayland-backend.so", "--use-pixman", "--debug",
                                      "--socket=weston-nested", "--width=320", "--height=240",
                                      "--output-count=" + std::to_string(outputs),
                                      "--idle-time=0", "--no-config"});
    const std::string socket = sway_->runtimeDir() + "/weston-nested";
    // The socket file shows that weston accepts clients. An early exit ends the wait too, so a
    // weston that fails at once is reported without waiting 20 seconds; the assertion after this
    // tells the two apart.
    ASSERT_TRUE(WaitUntil([&] { return weston_.Exited() || access(socket.c_str(), F_OK) == 0; },
                          20s))
        << weston_.Stderr();
    ASSERT_FALSE(weston_.Exited()) << weston_.Stderr();
  }

  ChildProcess Show(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--time", kTime};
    all.insert(all.end(), args.begin(), args.end());
    // Overrides the display so that the client connects to the nested weston and not to the sway
    // around it.
    ChildProcess child = sway_->Spawn(sway_->Reachable(BuiltProgram("wayland_show")), all,
                                      {{"WAYLAND_DISPLAY", "weston-nested"}});
    EXPECT_TRUE(child.started()) << child.error();
    return child;
  }

  // Weston's whole layout through its screenshooter.
  Screenshot Screen(std::string* why) {
    std::string dir = sway_->runtimeDir() + "/shots";
    std::error_code ec;
    // Emptied before each shot, so the one file found afterwards is the new one and its name need
    // not be known.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directory(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::all, ec);
    // The screenshooter writes into its current directory. The path is passed as $0 and so needs
    // no quoting inside the script, and exec makes the exit code the screenshooter's own.
    SessionToolRun run = sway_->Run(
        "/bin/sh",
        {"-c", "cd \"$0\" && WAYLAND_DISPLAY=weston-nested exec weston-screenshooter", dir});
    if (!run.finished || run.exitCode != 0) {
      *why = "weston-screenshooter: " + run.Describe();
      return {};
    }
    // Returns at the first entry; the lines after the loop are reached only when the directory is
    // empty or cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      return ReadShot(entry.path().string(), why);
    *why = "weston-screenshooter wrote no file";
    return {};
  }

  static ::testing::AssertionResult Printed(ChildProcess& child, const std::string& prefix) {
    if (WaitForLines(child, prefix, 1, 20s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << prefix << "\" (" << child.Describe()
                                         << ")\nstdout:\n" << child.Stdout() << "stderr:\n"
                                         << child.Stderr();
  }

  // Members are destroyed in reverse order, so weston_ goes before the sway session it runs in.
  // Keep them in this order.
  std::unique_ptr<SwaySession> sway_;
  ChildProcess weston_;
};

// A cover is a fullscreen toplevel with the keyboard while nothing else wants
// it; nothing keeps another window from taking it.
TEST_F(NestedWestonTest, ACoverHasTheKeyboardUntilAnotherWindowTakesIt) {
  StartWeston(1);
  ChildProcess cover = Show({"--covers", "--cursor", "hidden"});
  ASSERT_TRUE(Printed(cover, "shown 1 320x240"));
  EXPECT_NE(cover.Stdout().find("connected layer-shell=no"), std::string::npos);
  ASSERT_TRUE(Printed(cover, "focus-in 1"));
  // Typed into sway, not weston, so this also shows that the key passes through both compositors.
  SessionToolRun typed = sway_->Type({"a"});
  ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
  ASSERT_TRUE(Printed(cover, "key-down 1 vk=0x41"));

  ChildProcess other = Show({"--size", "100x100"});
  ASSERT_TRUE(Printed(other, "focus-in 1"));
  ASSERT_TRUE(Printed(cover, "focus-out 1"));
  // Losing the keyboard to a window of another client is reported as a lost grab besides the plain
  // focus-out.
  ASSERT_TRUE(Printed(cover, "grab-lost 1"));
}

// The real saver there: it ends on a key, and when another window takes the
// keyboard from it.
TEST_F(NestedWestonTest, TheSaverEndsOnAKeyAndWhenAnotherWindowTakesTheKeyboard) {
  StartWeston(1);
  Env env = {{"WAYLAND_DISPLAY", "weston-nested"}, {"TZ", "UTC"}};
  std::string saverPath = sway_->Reachable(BuiltProgram("kelvane_saver"));
  ChildProcess saver = sway_->Spawn(saverPath, {"/s"}, env);
  // The test waits for no output line from the saver. It gives it a second and checks that it
  // still runs, so that a later exit can be put down to the key.
  SleepMs(1000);
  ASSERT_FALSE(saver.Exited()) << saver.Describe() << saver.Stderr();
  SessionToolRun typed = sway_->Type({"a"});
  ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
  ASSERT_TRUE(saver.Wait(20s)) << "a key did not end the saver";
  EXPECT_EQ(saver.exitCode(), 0) << saver.Stderr();

  ChildProcess again = sway_->Spawn(saverPath, {"/s"}, env);
  SleepMs(1000);
  ASSERT_FALSE(again.Exited()) << again.Describe() << again.Stderr();
  ChildProcess other = Show({"--size", "100x100"});
  // Makes sure the other window really has the keyboard before the saver is expected to end.
  ASSERT_TRUE(Printed(other, "focus-in 1"));
  ASSERT_TRUE(again.Wait(20s)) << "the keyboard taken did not end the saver";
  EXPECT_EQ(again.exitCode(), 0) << again.Stderr();
}

TEST_F(NestedWestonTest, EveryOutputGetsAFullscreenCoverShowingTheFrame) {
  StartWeston(2);
  ChildProcess covers = Show({"--covers", "--cursor", "hidden"});
  ASSERT_TRUE(Printed(covers, "shown 2 320x240"));
  ASSERT_TRUE(Printed(covers, "shown 1 320x240"));
  EXPECT_NE(covers.Stdout().find("wayland0:0,0,320x240@1 wayland1:320,0,320x240@1"),
            std::string::npos)
      << covers.Stdout();
  Screenshot frame = Frame(kSaverVariant, 320, 240);
  std::string why;
  Screenshot screen;
  bool both = WaitUntil(
      [&] {
        screen = Screen(&why);
        // Two outputs of 320x240 side by side make 640x240. Checking this first also turns away an
        // empty picture before any pixel is read.
        if (screen.width != 640 || screen.height != 240) return false;
        // The left edges of the two outputs in the layout. Both covers must match in the same
        // screenshot, or the whole picture is tried again.
        for (int x : {0, 320})
          for (int y = 0; y < 240; ++y)
            for (int col = 0; col < 320; ++col)
              if (screen.Pixel(x + col, y) != frame.Pixel(col, y)) return false;
        return true;
      },
      10s);
  // The streamed message is evaluated only on failure, so nested.png is written just then, from
  // the last screenshot taken.
  EXPECT_TRUE(both) << "the covers do not fill the outputs " << why << " (screen "
                    << screen.width << "x" << screen.height << ": "
                    << (screen.width ? WriteArtifactPng("nested.png", screen.pixels.data(),
                                                        screen.width, screen.height, screen.width)
                                     : std::string("none"))
                    << ")";
}

}  // namespace
}  // namespace kelvane::test
