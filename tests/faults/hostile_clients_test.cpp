// kelvane under clients that send it what no window manager would: a
// synthetic ConfigureNotify of another size, and a flood of client messages.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRed = 0xFF0000;

// Resident memory of a process in KiB.
long RssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class HostileClientTest : public XvfbTest {
 protected:
  // kelvane's window once it shows the dial.
  Window StartKelvane() {
    kelvane_ = Start("kelvane", {});
    Window w = WaitForWindow(x(), "kelvane", 5s);
    EXPECT_NE(w, 0u) << kelvane_.Describe() << "\n" << kelvane_.Stderr();
    if (w == 0) return 0;
    EXPECT_TRUE(WaitUntil([&] { return Capture(x(), w).CountColour(kRed) > 0; }, 5s));
    return w;
  }

  // How many times the picture of `w` changed while it was watched for `ms`.
  int PictureChanges(Window w, int ms) {
    int changes = 0;
    Screenshot last = Capture(x(), w);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      SleepMs(20);
      Screenshot now = Capture(x(), w);
      if (now.Differences(last) > 0) ++changes;
      last = std::move(now);
    }
    return changes;
  }

  // The bounds of the caption's white box in `w`: where the picture's
  // middle is.
  std::pair<int, int> CaptionCorner(Window w) {
    Screenshot shot = Capture(x(), w);
    int left = 1 << 30, top = 1 << 30;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        if (shot.Pixel(x, y) == 0xFFFFFF) {
          left = std::min(left, x);
          top = std::min(top, y);
        }
    return {left, top};
  }

  ChildProcess kelvane_;
};

// A synthetic ConfigureNotify tells where a window manager put the window;
// only the server's own say what size it is.
TEST_F(HostileClientTest, ASyntheticConfigureNotifyDoesNotResizeTheWindow) {
  Window w = StartKelvane();
  ASSERT_NE(w, 0u);
  const auto corner = CaptionCorner(w);
  XEvent e{};
  e.xconfigure.type = ConfigureNotify;
  e.xconfigure.event = w;
  e.xconfigure.window = w;
  e.xconfigure.x = 7;
  e.xconfigure.y = 9;
  e.xconfigure.width = 1;
  e.xconfigure.height = 1;
  XSendEvent(x(), w, False, StructureNotifyMask, &e);
  XSync(x(), False);
  EXPECT_GT(PictureChanges(w, 1000), 3) << "frames stopped";
  EXPECT_EQ(CaptionCorner(w), corner) << "the picture is drawn for another size";
  EXPECT_FALSE(kelvane_.Exited()) << kelvane_.Describe() << "\n" << kelvane_.Stderr();
}

// 300,000 _NET_WM_PING messages as fast as one client can send them.
TEST_F(HostileClientTest, AFloodOfPingsLeavesMemoryAsItWas) {
  Window w = StartKelvane();
  ASSERT_NE(w, 0u);
  SleepMs(1000);
  const long before = RssKib(kelvane_.pid());
  Atom protocols = XInternAtom(x(), "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(x(), "_NET_WM_PING", False);
  long peak = before;
  for (int i = 0; i < 300000; ++i) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = i;
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(x(), w, False, NoEventMask, &e);
    if (i % 10000 == 0) {
      XFlush(x());
      peak = std::max(peak, RssKib(kelvane_.pid()));
    }
  }
  XSync(x(), False);
  WaitUntil([&] { peak = std::max(peak, RssKib(kelvane_.pid())); return false; }, 2000ms);
  const long after = RssKib(kelvane_.pid());
  RecordProperty("rss_before_kib", static_cast<int>(before));
  RecordProperty("rss_peak_kib", static_cast<int>(peak));
  RecordProperty("rss_after_kib", static_cast<int>(after));
  // What Xlib read of the flood at once is given back once it is handled
  // (kept, it would be some 64 MB). The sanitizers' allocator keeps
  // freed memory in quarantine: the verdict is the plain build's.
  if (!kSanitized) {
    EXPECT_LT(after - before, 4096) << before << " KiB before, " << peak << " KiB at the peak, "
                                    << after << " KiB after";
  }
  EXPECT_GT(PictureChanges(w, 600), 0) << "no frames after the flood";
  EXPECT_FALSE(kelvane_.Exited()) << kelvane_.Describe() << "\n" << kelvane_.Stderr();
}

}  // namespace
}  // namespace kelvane::test
