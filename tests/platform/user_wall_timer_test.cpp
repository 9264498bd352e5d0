// A 100 ms timer of the window layer in this process, against a server of its
// own: its ticks come just after the wall clock's tenths of a second, and the
// one at a whole second comes once time() shows that second.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/win32_extras.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {
namespace {

constexpr long long kSecond = 1'000'000'000;
constexpr long long kTenth = 100'000'000;

long long WallNanos() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * kSecond + ts.tv_nsec;
}

class WallTimerTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (HasFatalFailure()) return;
    setenv("DISPLAY", server().display().c_str(), 1);
  }
  void TearDown() override {
    user::CloseWindowLayer();
    XvfbTest::TearDown();
  }
};

TEST_F(WallTimerTest, TicksFallOnTheTenthsAndTheTickAtASecondSeesThatSecond) {
  // Started halfway between two tenths, where a timer counting from its start
  // would keep ticking.
  long long now = WallNanos();
  timespec pause{0, static_cast<long>((kTenth + kTenth / 2 - now % kTenth) % kTenth)};
  nanosleep(&pause, nullptr);
  UINT_PTR id = SetTimer(nullptr, 0, 100, nullptr);
  ASSERT_NE(id, 0u);
  struct Tick {
    long long at;
    time_t seconds;
  };
  std::vector<Tick> ticks;
  MSG msg;
  // Through two changes of second.
  while (ticks.size() < 22 && GetMessageA(&msg, nullptr, 0, 0)) {
    if (msg.message != WM_TIMER) continue;
    long long at = WallNanos();
    ticks.push_back({at, time(nullptr)});
  }
  KillTimer(nullptr, id);

  int onTenths = 0, atSeconds = 0;
  std::string shown;
  for (const Tick& t : ticks) {
    long long phase = t.at % kTenth;
    onTenths += phase < 20'000'000;
    shown += std::to_string(phase / 1000) + " ";
    if (t.at % kSecond < kTenth) ++atSeconds;
    EXPECT_EQ(t.seconds, t.at / kSecond) << "a tick at " << t.at % kSecond / 1000
                                         << " us into a second, before time() showed that second";
  }
  EXPECT_GE(onTenths, 18) << "ticks at (us after a tenth): " << shown;
  EXPECT_GE(atSeconds, 2);
}

}  // namespace
}  // namespace kelvane::test
