// The programs over a slow link (a proxy that delays every byte 100 ms each
// way, tests/support/x_proxy.h), and on a display that takes the connection
// and never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"
// After gtest (through the support's headers): Xlib's macros clash with it.
#include <X11/Xlib.h>

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDelayMs = 100;
constexpr int kMapWindow = 8, kGrabKeyboard = 31, kPutImage = 72;
constexpr int kShmAttach = 1, kShmDetach = 2, kShmPutImage = 3;

bool IsPut(const ProxiedRequest& r) {
  return (r.extension.empty() && r.major == kPutImage) ||
         (r.extension == "MIT-SHM" && r.minor == kShmPutImage);
}

// What the program's connection did so far (its one connection).
ProxiedConnection Seen(const XProxy& proxy) {
  std::vector<ProxiedConnection> all = proxy.Connections();
  return all.empty() ? ProxiedConnection{} : all.back();
}

// The first put to a window the program has mapped: its first frame.
const ProxiedRequest* FirstFrame(const ProxiedConnection& c) {
  for (const ProxiedRequest& r : c.requests) {
    if (!IsPut(r)) continue;
    for (const ProxiedRequest& m : c.requests)
      if (m.sequence < r.sequence && m.extension.empty() && m.major == kMapWindow &&
          m.Word(4) == r.Word(4))
        return &r;
  }
  return nullptr;
}

// Frames that reached the server in [fromMs, toMs): the puts to `window`,
// those of one frame together.
int FramesBetween(const ProxiedConnection& c, std::uint32_t window, double fromMs, double toMs) {
  int frames = 0;
  double last = -1000;
  for (const ProxiedRequest& r : c.requests) {
    if (!IsPut(r) || r.Word(4) != window || r.atServerMs < fromMs || r.atServerMs >= toMs) continue;
    if (r.atServerMs - last > 20) ++frames;
    last = r.atServerMs;
  }
  return frames;
}

class SlowLinkTest : public XvfbTest {
 protected:
  XvfbOptions ServerOptions() const override {
    XvfbOptions o;
    o.width = 800;
    o.height = 600;
    o.depth = depth_;
    return o;
  }
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure()) return;
    proxy_ = std::make_unique<XProxy>(server().display(), std::chrono::milliseconds(kDelayMs));
    ASSERT_TRUE(proxy_->ok()) << proxy_->error();
  }
  ChildProcess StartSlow(const std::string& program, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.display = proxy_->display();
    return Start(program, args, options);
  }
  // Waits for the first frame; the connection as seen then.
  ProxiedConnection WaitForFirstFrame(ChildProcess& program, ProxiedRequest* frame) {
    ProxiedConnection c;
    bool drawn = WaitUntil(
        [&] {
          c = Seen(*proxy_);
          const ProxiedRequest* first = FirstFrame(c);
          if (first) *frame = *first;
          return first != nullptr || program.Exited();
        },
        30s);
    EXPECT_TRUE(drawn && !program.Exited()) << program.Describe() << "\n" << program.Stderr();
    return c;
  }
  // Frames a second over two seconds, a second after the first frame.
  double FramesASecond(const ProxiedRequest& first) {
    SleepMs(3000 + kDelayMs);
    return FramesBetween(Seen(*proxy_), first.Word(4), first.atServerMs + 1000,
                         first.atServerMs + 3000) / 2.0;
  }
  XProxy& proxy() { return *proxy_; }

  // What Xlib's own opening of the display waits for over the link (the
  // floor of every program's start): a connection of this process, opened
  // and closed before the program's.
  int XlibOpeningRoundTrips() {
    Display* dpy = XOpenDisplay(proxy_->display().c_str());
    EXPECT_NE(dpy, nullptr);
    if (!dpy) return 0;
    const int waits = Seen(*proxy_).WaitsBefore(proxy_->Now());
    XCloseDisplay(dpy);
    return waits;
  }

  int depth_ = 24;

 private:
  std::unique_ptr<XProxy> proxy_;
};

// The first shared segment the program attached (its back buffer's).
std::uint32_t FirstSegment(const ProxiedConnection& c) {
  std::vector<ProxiedRequest> attaches = c.FindExtension("MIT-SHM", kShmAttach);
  return attaches.empty() ? 0 : attaches.front().Word(4);
}

TEST_F(SlowLinkTest, TheSaverBlanksAsItsGrabsAreTakenDrawsEveryFrameAndEndsAtOnce) {
  const int floor = XlibOpeningRoundTrips();
  ChildProcess saver = StartSlow("kelvane_saver", {"/s"});
  ProxiedRequest frame;
  ProxiedConnection c = WaitForFirstFrame(saver, &frame);
  ASSERT_FALSE(HasFailure());
  // The window goes on screen one round trip after the grabs: their answer
  // is all it waits for (it is made black, so the map itself blanks).
  std::vector<ProxiedRequest> grabs = c.Find(kGrabKeyboard);
  std::vector<ProxiedRequest> maps = c.Find(kMapWindow);
  ASSERT_FALSE(grabs.empty());
  ASSERT_FALSE(maps.empty());
  EXPECT_LT(maps.front().atServerMs - grabs.front().atServerMs, 2 * kDelayMs + 150)
      << "the grabs were held while the desktop still showed";
  // Beyond Xlib's opening, start-up waits for five answers: the atoms and
  // the extensions, the selection's owners, the pointer's place, the grabs
  // and the keyboard's map (the monitors come with the owners).
  EXPECT_LE(c.WaitsBefore(frame.atServerMs - kDelayMs), floor + 5);
  // A frame a tenth of a second, though each put's completion takes 200 ms.
  EXPECT_GE(FramesASecond(frame), 8.5);
  // A key ends it within the key's way in and one round trip.
  SpawnOptions onServer;
  onServer.display = server().display();
  ChildProcess key = ChildProcess::Spawn("/usr/bin/xdotool", {"key", "space"}, onServer);
  ASSERT_TRUE(key.Wait(5s));
  auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(saver.Wait(5s)) << "still running";
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - pressed);
  EXPECT_LT(took.count(), 3 * kDelayMs + 300) << "from the key to the end";
  EXPECT_EQ(saver.exitCode(), 0) << saver.Stderr();
}

TEST_F(SlowLinkTest, KelvaneDrawsEveryFrameAndClosesAtOnce) {
  const int floor = XlibOpeningRoundTrips();
  ChildProcess kelvane = StartSlow("kelvane", {});
  ProxiedRequest frame;
  ProxiedConnection c = WaitForFirstFrame(kelvane, &frame);
  ASSERT_FALSE(HasFailure());
  // Beyond Xlib's opening: the atoms and the extensions, the monitors (for
  // the window's size), the keyboard's map.
  EXPECT_LE(c.WaitsBefore(frame.atServerMs - kDelayMs), floor + 3);
  EXPECT_GE(FramesASecond(frame), 8.5);
  Window w = WaitForWindow(x(), "kelvane", 5s);
  ASSERT_NE(w, 0u);
  auto asked = std::chrono::steady_clock::now();
  SendDeleteWindow(x(), w);
  ASSERT_TRUE(kelvane.Wait(5s)) << "still running";
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  EXPECT_LT(took.count(), 3 * kDelayMs + 300) << "from the close to the end";
  EXPECT_EQ(kelvane.exitCode(), 0) << kelvane.Stderr();
}

TEST_F(SlowLinkTest, ThePreviewDrawsEveryFrameAndEndsWithItsHost) {
  Window host = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(x(), host);
  XSync(x(), False);
  const int floor = XlibOpeningRoundTrips();
  ChildProcess preview = StartSlow("kelvane_saver", {"/p", std::to_string(host)});
  ProxiedRequest frame;
  ProxiedConnection c = WaitForFirstFrame(preview, &frame);
  ASSERT_FALSE(HasFailure());
  // Beyond Xlib's opening: the atoms and the extensions, the host looked at
  // twice (is it a window, its size), the window made in it (is the host
  // still there), the pointer's place.
  EXPECT_LE(c.WaitsBefore(frame.atServerMs - kDelayMs), floor + 5);
  // Whether the host is shown is asked at every tick, and no tick waits for
  // the answer.
  EXPECT_GE(FramesASecond(frame), 8.5);
  auto asked = std::chrono::steady_clock::now();
  XDestroyWindow(x(), host);
  XSync(x(), False);
  ASSERT_TRUE(preview.Wait(5s)) << "still running";
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  EXPECT_LT(took.count(), 2 * kDelayMs + 300) << "from the host's end to the preview's";
  EXPECT_EQ(preview.exitCode(), 0) << preview.Stderr();
}

// Over a slow link the puts go through relay segments; once the link is
// quick again they go straight from the back buffer, and the relays are
// given back.
TEST_F(SlowLinkTest, RelaysGoOnceTheLinkIsQuickAgain) {
  ChildProcess saver = StartSlow("kelvane_saver", {"/s"});
  ProxiedRequest frame;
  WaitForFirstFrame(saver, &frame);
  ASSERT_FALSE(HasFailure());
  SleepMs(1500);
  ProxiedConnection slow = Seen(proxy());
  const std::uint32_t own = FirstSegment(slow);
  ASSERT_NE(own, 0u);
  ASSERT_GT(slow.FindExtension("MIT-SHM", kShmAttach).size(), 1u) << "no relay over a slow link";
  proxy().SetDelay(std::chrono::milliseconds(0));
  const double quickFrom = proxy().Now();
  // Puts from the back buffer's own segment again, and every relay detached.
  bool back = WaitUntil(
      [&] {
        ProxiedConnection c = Seen(proxy());
        std::vector<ProxiedRequest> puts = c.FindExtension("MIT-SHM", kShmPutImage);
        if (puts.empty() || puts.back().atServerMs < quickFrom || puts.back().Word(32) != own)
          return false;
        return c.FindExtension("MIT-SHM", kShmDetach).size() + 1 ==
               c.FindExtension("MIT-SHM", kShmAttach).size();
      },
      5s);
  EXPECT_TRUE(back) << "still putting through relays once the link is quick";
  EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
}

// A screen of another pixel format: the converted picture goes through
// shared segments too, and no frame waits for the last one's completion.
class SlowLink16BitTest : public SlowLinkTest {
 protected:
  void SetUp() override {
    depth_ = 16;
    SlowLinkTest::SetUp();
  }
};

TEST_F(SlowLink16BitTest, TheSaverDrawsEveryFrame) {
  ChildProcess saver = StartSlow("kelvane_saver", {"/s"});
  ProxiedRequest frame;
  WaitForFirstFrame(saver, &frame);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(frame.extension, "MIT-SHM") << "the converted picture is not shared";
  EXPECT_GE(FramesASecond(frame), 8.5);
}

// A display that takes the connection and never answers: each program says
// so in one line and ends with 1, a few seconds on, instead of hanging.
TEST(SilentDisplayTest, EachProgramEndsWithOneLine) {
  SilentDisplay silent;
  ASSERT_TRUE(silent.ok());
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"kelvane", {}}, {"kelvane_saver", {"/s"}}, {"kelvane_saver", {"/p", "4194305"}}};
  std::vector<ChildProcess> running;
  for (const Case& c : cases) {
    SpawnOptions options;
    options.display = silent.display();
    running.push_back(ChildProcess::Spawn(BuiltProgram(c.program), c.args, options));
    ASSERT_TRUE(running.back().started()) << running.back().error();
  }
  for (std::size_t i = 0; i < running.size(); ++i) {
    SCOPED_TRACE(cases[i].program);
    ChildProcess& p = running[i];
    ASSERT_TRUE(p.Wait(15s)) << "still waiting for the display";
    EXPECT_EQ(p.exitCode(), 1) << p.Describe();
    const std::string expected = std::string(cases[i].program) + ": X display \"" +
                                 silent.display() + "\" does not answer\n";
    EXPECT_EQ(p.Stderr(), expected);
  }
  EXPECT_GE(silent.accepted(), 3);
}

}  // namespace
}  // namespace kelvane::test
