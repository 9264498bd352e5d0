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

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDelayMs = 100;
constexpr int kMapWindow = 8, kGrabKeyboard = 31, kPutImage = 72;
constexpr int kShmPutImage = 3;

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

 private:
  std::unique_ptr<XProxy> proxy_;
};

TEST_F(SlowLinkTest, TheSaverBlanksAsItsGrabsAreTakenDrawsEveryFrameAndEndsAtOnce) {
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
  // Start-up waits for few answers: no atom, error trap or grab on its own.
  EXPECT_LE(c.WaitsBefore(frame.atServerMs - kDelayMs), 30);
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
  ChildProcess kelvane = StartSlow("kelvane", {});
  ProxiedRequest frame;
  ProxiedConnection c = WaitForFirstFrame(kelvane, &frame);
  ASSERT_FALSE(HasFailure());
  EXPECT_LE(c.WaitsBefore(frame.atServerMs - kDelayMs), 30);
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
