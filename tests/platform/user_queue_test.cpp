// The message queue on its own: the order messages come out in, timers that
// coalesce instead of piling up, filters.
#include "platform/user/queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane::user {
namespace {

HWND Window(int n) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000 + n)); }

MSG Message(HWND hwnd, UINT message, WPARAM wParam = 0) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  return m;
}

// A paint source that reports `paintWindow` as invalid while `invalid` holds.
struct FakeWindows {
  HWND paintWindow = nullptr;
  bool invalid = false;
  MessageQueue::PaintSource Source() {
    return [this](const MessageFilter& f) -> HWND {
      return invalid && f.Matches(paintWindow, WM_PAINT) ? paintWindow : nullptr;
    };
  }
};

std::vector<UINT> Drain(MessageQueue& q, FakeWindows& windows, Millis now,
                        const MessageFilter& filter = {}) {
  std::vector<UINT> out;
  MSG m;
  while (q.Take(&m, filter, true, now, windows.Source())) {
    out.push_back(m.message);
    if (m.message == WM_PAINT) windows.invalid = false;  // as BeginPaint validates
    if (out.size() > 50) break;
  }
  return out;
}

TEST(MessageQueueTest, PostedThenInputThenQuitThenPaintThenTimer) {
  MessageQueue q;
  FakeWindows windows{Window(1), true};
  q.SetTimer(Window(1), 1, 100, nullptr, 0);
  q.UpdateTimers(100);
  q.PostQuit(7);
  q.PostInput(Message(Window(1), WM_KEYDOWN));
  q.Post(Message(Window(1), WM_USER));
  q.Post(Message(Window(1), WM_USER + 1));

  EXPECT_EQ(Drain(q, windows, 100),
            (std::vector<UINT>{WM_USER, WM_USER + 1, WM_KEYDOWN, WM_QUIT, WM_PAINT, WM_TIMER}));
}

TEST(MessageQueueTest, QuitCarriesItsCodeAndIgnoresTheFilter) {
  MessageQueue q;
  FakeWindows windows;
  q.PostQuit(3);
  MSG m;
  ASSERT_TRUE(q.Take(&m, MessageFilter{Window(9), WM_KEYDOWN, WM_KEYUP}, false, 0,
                     windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_TRUE(q.quitPosted()) << "PM_NOREMOVE keeps the quit flag";
  ASSERT_TRUE(q.Take(&m, {}, true, 0, windows.Source()));
  EXPECT_FALSE(q.quitPosted());
}

TEST(MessageQueueTest, PaintOnlyWhenNothingIsQueuedAndUntilValidated) {
  MessageQueue q;
  FakeWindows windows{Window(1), true};
  MSG m;
  // WM_PAINT is generated, not queued: taking it leaves the window invalid.
  ASSERT_TRUE(q.Take(&m, {}, true, 0, windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  ASSERT_TRUE(q.Take(&m, {}, true, 0, windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  // A posted message overtakes it.
  q.Post(Message(Window(1), WM_USER));
  ASSERT_TRUE(q.Take(&m, {}, true, 0, windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  windows.invalid = false;
  EXPECT_FALSE(q.Take(&m, {}, true, 0, windows.Source()));
}

TEST(MessageQueueTest, SlowConsumerGetsOneTickPerTimerNotABacklog) {
  MessageQueue q;
  FakeWindows windows;
  q.SetTimer(Window(1), 1, 100, nullptr, 0);
  q.SetTimer(Window(2), 5, 30, nullptr, 0);
  // Nobody took messages for 1.05 s: ten ticks of the first timer and 35 of
  // the second have passed.
  q.UpdateTimers(1050);
  std::vector<UINT> got = Drain(q, windows, 1050);
  EXPECT_EQ(got, (std::vector<UINT>{WM_TIMER, WM_TIMER}));
  // The phase is kept: the first timer is next due at 1100, the second at 1080.
  EXPECT_EQ(q.NextTimerDue(), 1080);
  q.UpdateTimers(1099);
  EXPECT_EQ(Drain(q, windows, 1099), std::vector<UINT>{WM_TIMER});
  q.UpdateTimers(1100);
  MSG m;
  ASSERT_TRUE(q.Take(&m, {}, true, 1100, windows.Source()));
  EXPECT_EQ(m.hwnd, Window(1));
  EXPECT_EQ(m.wParam, 1u);
}

TEST(MessageQueueTest, TimerNotDueYetAndPendingTimersDoNotCountAsDue) {
  MessageQueue q;
  FakeWindows windows;
  EXPECT_EQ(q.NextTimerDue(), -1);
  q.SetTimer(Window(1), 1, 100, nullptr, 10);
  q.UpdateTimers(109);
  EXPECT_TRUE(Drain(q, windows, 109).empty());
  EXPECT_EQ(q.NextTimerDue(), 110);
  q.UpdateTimers(110);
  // Pending: nothing left to wait for until it is taken.
  EXPECT_EQ(q.NextTimerDue(), -1);
  EXPECT_TRUE(q.HasQueued());
}

TEST(MessageQueueTest, KillOrRestartDropsThePendingTick) {
  MessageQueue q;
  FakeWindows windows;
  q.SetTimer(Window(1), 1, 100, nullptr, 0);
  q.SetTimer(Window(1), 2, 100, nullptr, 0);
  q.UpdateTimers(100);
  EXPECT_TRUE(q.KillTimer(Window(1), 1));
  EXPECT_FALSE(q.KillTimer(Window(1), 1));
  q.SetTimer(Window(1), 2, 100, nullptr, 100);  // restarted: due at 200
  EXPECT_TRUE(Drain(q, windows, 100).empty());
  q.UpdateTimers(200);
  EXPECT_EQ(Drain(q, windows, 200), std::vector<UINT>{WM_TIMER});
}

TEST(MessageQueueTest, FiltersByWindowAndRange) {
  MessageQueue q;
  FakeWindows windows;
  q.Post(Message(Window(1), WM_USER));
  q.Post(Message(Window(2), WM_USER + 1));
  q.Post(Message(nullptr, WM_USER + 2));
  q.PostInput(Message(Window(2), WM_KEYDOWN));
  MSG m;
  ASSERT_TRUE(q.Take(&m, MessageFilter{Window(2)}, true, 0, windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(q.Take(&m, MessageFilter{kThreadOnly}, true, 0, windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  ASSERT_TRUE(q.Take(&m, MessageFilter{nullptr, WM_KEYDOWN, WM_KEYUP}, true, 0,
                     windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(Drain(q, windows, 0), std::vector<UINT>{WM_USER});
}

TEST(MessageQueueTest, MouseMovesCoalesceButOtherInputDoesNot) {
  MessageQueue q;
  FakeWindows windows;
  MSG move = Message(Window(1), WM_MOUSEMOVE);
  move.lParam = 1;
  q.PostInput(move);
  move.lParam = 2;
  q.PostInput(move);
  q.PostInput(Message(Window(1), WM_LBUTTONDOWN));
  move.lParam = 3;
  q.PostInput(move);
  q.PostInput(Message(Window(1), WM_KEYDOWN));
  q.PostInput(Message(Window(1), WM_KEYDOWN));
  MSG m;
  ASSERT_TRUE(q.Take(&m, {}, true, 0, windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(m.lParam, 2);
  EXPECT_EQ(Drain(q, windows, 0),
            (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_KEYDOWN, WM_KEYDOWN}));
}

TEST(MessageQueueTest, ForgetWindowDropsItsMessagesAndTimers) {
  MessageQueue q;
  FakeWindows windows;
  q.Post(Message(Window(1), WM_USER));
  q.PostInput(Message(Window(1), WM_KEYDOWN));
  q.Post(Message(Window(2), WM_USER + 1));
  q.SetTimer(Window(1), 1, 10, nullptr, 0);
  q.ForgetWindow(Window(1));
  EXPECT_FALSE(q.HasTimer(Window(1), 1));
  q.UpdateTimers(1000);
  EXPECT_EQ(Drain(q, windows, 1000), std::vector<UINT>{WM_USER + 1});
}

}  // namespace
}  // namespace kelvane::user
