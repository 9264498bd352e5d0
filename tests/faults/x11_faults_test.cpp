// Both programs under faults at their edges, under a real X server: the server
// going away, the preview's host going away, SIGTERM, the wall clock jumping
// by hours, a server without MIT-SHM, and malformed saver command lines.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi_debug.h"
#include "platform/win32.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tests/support/frame_match.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kSaverClass[] = "WindowsScreenSaverClass";
constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

std::string Shown(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

class FaultTest : public XvfbTest {
 protected:
  Window CreateHost(int width, int height) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(x(), DefaultScreen(x()));
    Window host = XCreateWindow(x(), DefaultRootWindow(x()), 20, 20, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel, &attrs);
    XMapWindow(x(), host);
    XSync(x(), False);
    return host;
  }

  Window WaitForPreview(Window host) {
    Window found = 0;
    WaitUntil([&] { return (found = ChildOfClass(x(), host, kSaverClass)) != 0; }, 5s);
    return found;
  }

  // Until the program's picture is up: the dial's red on the window.
  bool WaitForPicture(Window w) {
    return WaitUntil([&] { return Capture(x(), w).CountColour(0xFF0000) > 0; }, 5s);
  }
};

// How long after `since` the child ended; fails when it had not within `limit`.
long long EndedWithin(ChildProcess& child, Clock::time_point since, std::chrono::milliseconds limit) {
  bool ended = child.Wait(limit);
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  EXPECT_TRUE(ended) << "still running after " << limit.count() << " ms";
  return ms;
}

// ---- the server goes away ---------------------------------------------------------

TEST_F(FaultTest, ServerKilledUnderARunningProgramEndsItWithinASecondWithAMessage) {
  const std::vector<std::string> programs[] = {{"kelvane"}, {"kelvane_saver", "/s"}};
  for (const auto& p : programs) {
    SCOPED_TRACE(Shown(p));
    // Each program on a server of its own.
    XvfbServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    SpawnOptions options;
    options.display = server.display();
    ChildProcess child = ChildProcess::Spawn(BuiltProgram(p[0]), {p.begin() + 1, p.end()}, options);
    ASSERT_TRUE(child.started()) << child.error();
    Display* dpy = server.Connect();
    ASSERT_NE(dpy, nullptr);
    const char* cls = p[0] == "kelvane" ? "kelvane" : kSaverClass;
    Window w = WaitForWindow(dpy, cls, 5s);
    ASSERT_NE(w, 0u) << child.Describe() << "\n" << child.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return Capture(dpy, w).CountColour(0xFF0000) > 0; }, 5s));
    XCloseDisplay(dpy);

    const auto killed = Clock::now();
    kill(server.pid(), SIGKILL);
    long long ms = EndedWithin(child, killed, 1000ms);
    EXPECT_EQ(child.termSignal(), 0) << "crashed: " << child.Describe();
    EXPECT_EQ(child.exitCode(), 1) << child.Describe();
    EXPECT_NE(child.Stderr().find("lost the connection to X display"), std::string::npos)
        << child.Stderr();
    RecordProperty(p[0] + "_end_ms", std::to_string(ms));
    server.Stop();
  }
}

// ---- the preview's host goes away ---------------------------------------------------

TEST_F(FaultTest, PreviewEndsWithZeroWithinASecondWhenItsHostIsDestroyed) {
  Window host = CreateHost(152, 112);
  ChildProcess saver = Start("kelvane_saver", {"/p", std::to_string(host)});
  Window preview = WaitForPreview(host);
  ASSERT_NE(preview, 0u) << saver.Describe() << "\n" << saver.Stderr();
  ASSERT_TRUE(WaitForPicture(preview));
  const auto destroyed = Clock::now();
  XDestroyWindow(x(), host);
  XSync(x(), False);
  EndedWithin(saver, destroyed, 1000ms);
  EXPECT_EQ(saver.termSignal(), 0) << saver.Describe();
  EXPECT_EQ(saver.exitCode(), 0) << saver.Describe() << "\n" << saver.Stderr();
}

// ---- SIGTERM ------------------------------------------------------------------------

TEST_F(FaultTest, SigtermEndsEitherProgramAtOnce) {
  Window host = CreateHost(200, 150);
  const std::vector<std::string> programs[] = {
      {"kelvane"}, {"kelvane_saver", "/s"}, {"kelvane_saver", "/p", std::to_string(host)}};
  for (const auto& p : programs) {
    SCOPED_TRACE(Shown(p));
    ChildProcess child = Start(p[0], {p.begin() + 1, p.end()});
    Window w = p.size() == 3 ? WaitForPreview(host)
                             : WaitForWindow(x(), p[0] == "kelvane" ? "kelvane" : kSaverClass, 5s);
    ASSERT_NE(w, 0u) << child.Describe() << "\n" << child.Stderr();
    ASSERT_TRUE(WaitForPicture(w));
    const auto sent = Clock::now();
    child.Signal(SIGTERM);
    EndedWithin(child, sent, 500ms);
    EXPECT_TRUE(child.termSignal() == SIGTERM || child.exitCode() == 0) << child.Describe();
    // Its windows go with it.
    XSync(x(), False);
    EXPECT_TRUE(WaitUntil([&] { return WindowsOfClass(x(), p[0] == "kelvane" ? "kelvane" : kSaverClass).empty(); }, 1s));
  }
}

// ---- bad command lines --------------------------------------------------------------

TEST_F(FaultTest, MalformedSaverCommandLinesEndWithTheirCodeAndShowNothing) {
  XSelectInput(x(), DefaultRootWindow(x()), SubstructureNotifyMask);
  XSync(x(), False);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"/p", std::string(4096, '9')}, 255},          // over-long digit string
      {{"/p", "4294967296"}, 255},                    // one past the id range
      {{"/p", "4294967295"}, 255},                    // the largest id: no such window
      {{"/p", "18446744073709551617"}, 255},          // wraps to 1 in 64 bits
      {{"/p", "-5"}, 255},
      {{"/a", "99999999999999999999"}, 255},
      {{"/\xe3\x81\x82"}, 255},                       // UTF-8 bytes
      {{"\x81"}, 255},                                // a lone lead byte
      {{"\t/s"}, 255},                                // a quoted tab is no blank
      {{"/\ts"}, 255},
      {{"///"}, 0},                                   // only slashes: nothing, as empty
      {{"---"}, 0},
      {{"-/-/", "-"}, 0},
      {{"-/-/ -"}, 255},                              // quoted: the quote comes first
      {{"/p\tgarbage"}, 255},
      {{"/p:garbage"}, 255},
      {{"/pgarbage"}, 255},
      {{"/cgarbage"}, 0},
      {{"/c", "%n%s%x"}, 0},
      {{"/x", "/s"}, 255},
      {{"/!"}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("arguments " + Shown(c.args));
    ChildProcess saver = Start("kelvane_saver", c.args);
    ASSERT_TRUE(saver.Wait(3s)) << "still running";
    EXPECT_EQ(saver.exitCode(), c.exitCode) << saver.Describe();
    // No X error and nothing shown; a failure says why in one line, and
    // nothing else is said.
    const std::string err = saver.Stderr();
    if (c.exitCode == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
      EXPECT_NE(err.find("; usage: kelvane_saver /s | /p <decimal window id> | /c"),
                std::string::npos) << err;
    }
    EXPECT_EQ(DrainMapNotifies(x()), 0) << "a window was shown";
  }
}

// ---- the picture, matched against frames rendered here ------------------------------

// The picture on `w` is a frame of the (offset) clock with a count of at most
// `maxTicks` in its second: the frames are drawn and in step with the clock.
::testing::AssertionResult ShowsAFrameInStep(Display* dpy, Window w, long long offset, int maxTicks) {
  FrameMatcher matcher(kWindowVariant);
  Screenshot shot;
  int ticks = -1;
  WaitUntil(
      [&] {
        shot = Capture(dpy, w);
        ticks = matcher.TicksShown(shot, std::time(nullptr) + offset, maxTicks);
        return ticks >= 0;
      },
      5s);
  if (ticks >= 0) return ::testing::AssertionSuccess() << "ticks " << ticks;
  shot.WritePpm(std::string(KELVANE_BINARY_DIR) + "/kelvane-unmatched.ppm");
  return ::testing::AssertionFailure() << "the window shows no frame of the clock with offset "
                                       << offset << " s (written to kelvane-unmatched.ppm in the build folder)";
}

class NoShmTest : public FaultTest {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions o;
    o.extraArgs = {"-extension", "MIT-SHM"};
    return o;
  }
};

TEST_F(NoShmTest, WithoutMitShmTheWindowShowsTheExactFrame) {
  int opcode, event, error;
  ASSERT_FALSE(XQueryExtension(x(), "MIT-SHM", &opcode, &event, &error)) << "the server has MIT-SHM";
  SpawnOptions options;
  options.env = {{"TZ", "UTC"}};
  ChildProcess program = Start("kelvane", {}, options);
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u) << program.Describe() << "\n" << program.Stderr();
  EXPECT_TRUE(ShowsAFrameInStep(x(), w, 0, 12));
  EXPECT_FALSE(program.Exited()) << program.Describe() << "\n" << program.Stderr();
}

// A server that has MIT-SHM but cannot reach the program's segments (the
// program in an IPC namespace of its own, as in a container): every attach
// fails, and the frames go out with PutImage instead, on a screen of the
// bitmaps' format (the back buffer's own segment) and on one of another
// (the converted picture's).
class RefusedShmTest : public FaultTest, public ::testing::WithParamInterface<int> {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions o;
    o.depth = GetParam();
    return o;
  }
};

TEST_P(RefusedShmTest, SegmentsTheServerCannotReachGiveWayToPlainPuts) {
  if (std::system("unshare --ipc true 2>/dev/null") != 0)
    GTEST_SKIP() << "no IPC namespace of its own can be had here (unshare --ipc)";
  int opcode, event, error;
  ASSERT_TRUE(XQueryExtension(x(), "MIT-SHM", &opcode, &event, &error)) << "no MIT-SHM";
  SpawnOptions options;
  options.display = server().display();
  options.env = {{"TZ", "UTC"}};
  ChildProcess program =
      ChildProcess::Spawn("/usr/bin/unshare", {"--ipc", BuiltProgram("kelvane")}, options);
  ASSERT_TRUE(program.started()) << program.error();
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u) << program.Describe() << "\n" << program.Stderr();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(ShowsAFrameInStep(x(), w, 0, 12));
    SleepMs(300);  // later frames, drawn over earlier ones
  }
  EXPECT_FALSE(program.Exited()) << program.Describe() << "\n" << program.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Depths, RefusedShmTest, ::testing::Values(24, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Bit";
                         });

// Every colour of a frame is a cell of an 8-bit colormap, so the picture can
// be compared pixel for pixel here too: a tile left unconverted from an
// earlier frame would show.
class PseudoColorFrameTest : public FaultTest {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions o;
    o.depth = 8;
    return o;
  }
};

TEST_F(PseudoColorFrameTest, OnAnEightBitScreenTheWindowShowsTheExactFrame) {
  SpawnOptions options;
  options.env = {{"TZ", "UTC"}};
  ChildProcess program = Start("kelvane", {}, options);
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u) << program.Describe() << "\n" << program.Stderr();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ShowsAFrameInStep(x(), w, 0, 12));
    SleepMs(300);  // later frames, drawn over earlier ones
  }
  EXPECT_FALSE(program.Exited()) << program.Describe() << "\n" << program.Stderr();
}

TEST_F(FaultTest, ClockJumpingByHoursKeepsTheFramesInStepWithIt) {
  const std::string offsetFile = ::testing::TempDir() + "kelvane-faketime-" + std::to_string(getpid());
  auto setOffset = [&](long long seconds) {
    std::ofstream(offsetFile, std::ios::trunc) << (seconds >= 0 ? "+" : "") << seconds << "\n";
  };
  setOffset(0);
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  SpawnOptions options;
  options.env = {{"TZ", "UTC"},
                 {"LD_PRELOAD", kFakeTimeLibrary},
                 {"FAKETIME_TIMESTAMP_FILE", offsetFile},
                 {"FAKETIME_NO_CACHE", "1"},
                 // The wall clock jumps; the time since boot does not.
                 {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                 // The sanitizer runtime need not be the first library.
                 {"ASAN_OPTIONS", asan + ":verify_asan_link_order=0"}};
  ChildProcess program = Start("kelvane", {}, options);
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u) << program.Describe() << "\n" << program.Stderr();
  EXPECT_TRUE(ShowsAFrameInStep(x(), w, 0, 12));
  for (long long offset : {-3 * 3600LL, 5 * 3600LL + 17, -26 * 3600LL - 41, 0LL}) {
    SCOPED_TRACE("clock offset " + std::to_string(offset) + " s");
    setOffset(offset);
    EXPECT_TRUE(ShowsAFrameInStep(x(), w, offset, 12));
    ASSERT_FALSE(program.Exited()) << program.Describe() << "\n" << program.Stderr();
  }
  std::remove(offsetFile.c_str());
}

}  // namespace
}  // namespace kelvane::test
