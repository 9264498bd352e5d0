// The message queue on its own: the order messages come out in, timers that
// coalesce instead of piling up, filters.
#include "platform/user/queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane::user {
namespace {

// The same moment on both clocks.
TimerClocks At(Millis t) { return {t, t}; }

// Fake handles, compared but not dereferenced here. The 0x1000 base keeps them apart from null,
// which marks a thread message: Window(1) is 0x1001.
HWND Window(int n) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000 + n)); }

// Fields that are not passed in stay zero, lParam among them; the mouse tests set it afterwards to
// tell one move from another.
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
  // The lambda holds `this`, so the FakeWindows must outlive the source. It reads `invalid` at
  // call time, which lets a test or Drain change the answer between two calls of Take.
  MessageQueue::PaintSource Source() {
    return [this](const MessageFilter& f) -> HWND {
      return invalid && f.Matches(paintWindow, WM_PAINT) ? paintWindow : nullptr;
    };
  }
};

// Takes and removes messages until Take returns false, and gives back just their numbers in the
// order they came. It does not advance timers: a test calls UpdateTimers first, so that due timers
// have become pending ticks.
std::vector<UINT> Drain(MessageQueue& q, FakeWindows& windows, Millis now,
                        const MessageFilter& filter = {}) {
  std::vector<UINT> out;
  MSG m;
  while (q.Take(&m, filter, true, now, windows.Source())) {
    out.push_back(m.message);
    if (m.message == WM_PAINT) windows.invalid = false;  // as BeginPaint validates
    // Bounds a queue that never runs dry: after 51 messages the loop ends, and the caller's
    // comparison fails instead of the test hanging.
    if (out.size() > 50) break;
  }
  return out;
}

// The kinds are queued in roughly the reverse of the expected order, with the timer already due
// before anything is posted. The result therefore shows a ranking by kind, not by arrival; only
// the two posted messages rely on first in, first out.
TEST(MessageQueueTest, PostedThenInputThenQuitThenPaintThenTimer) {
  MessageQueue q;
  FakeWindows windows{Window(1), true};
  q.SetTimer(Window(1), 1, 100, nullptr, At(0));
  q.UpdateTimers(At(100));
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
  // The quit matches neither Window(9) nor the key range, yet it comes out. The false argument
  // leaves it in place, so the next Take finds it again and only that one clears the flag.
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
  // Nothing has cleared `invalid` since the last Take, so the paint comes again even though remove
  // was true. Drain has to clear the flag itself for this reason.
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
  q.SetTimer(Window(1), 1, 100, nullptr, At(0));
  q.SetTimer(Window(2), 5, 30, nullptr, At(0));
  // Nobody took messages for 1.05 s: ten ticks of the first timer and 35 of
  // the second have passed.
  q.UpdateTimers(At(1050));
  std::vector<UINT> got = Drain(q, windows, 1050);
  EXPECT_EQ(got, (std::vector<UINT>{WM_TIMER, WM_TIMER}));
  // The phase is kept: the first timer is next due at 1100, the second at 1080.
  EXPECT_EQ(q.NextTimerDue().monotonic, 1080);
  // The two clocks are reported apart: 100 ms divides a second, so that timer is due by the wall
  // clock, while the 30 ms one runs on the monotonic clock, with 36 periods making 1080.
  EXPECT_EQ(q.NextTimerDue().wall, 1100);
  // One millisecond short of the first timer's 1100, but past the second's 1080, so exactly one
  // tick is pending.
  q.UpdateTimers(At(1099));
  EXPECT_EQ(Drain(q, windows, 1099), std::vector<UINT>{WM_TIMER});
  // The second timer ticked for 1080 and is next due at 1110, so the tick at 1100 can only be the
  // first timer's. The message carries its window and, in wParam, its id.
  q.UpdateTimers(At(1100));
  MSG m;
  ASSERT_TRUE(q.Take(&m, {}, true, 1100, windows.Source()));
  EXPECT_EQ(m.hwnd, Window(1));
  EXPECT_EQ(m.wParam, 1u);
}

TEST(MessageQueueTest, TimerNotDueYetAndPendingTimersDoNotCountAsDue) {
  MessageQueue q;
  FakeWindows windows;
  // With no timer to wait for, the monotonic due time is -1 and the wall one tests false. Zero
  // could not serve as the mark, since it is a valid time here.
  EXPECT_EQ(q.NextTimerDue().monotonic, -1);
  EXPECT_FALSE(q.NextTimerDue().wall);
  q.SetTimer(Window(1), 1, 30, nullptr, At(10));
  q.SetTimer(Window(1), 2, 100, nullptr, At(10));
  // The 30 ms timer started at 10 and is due at 40, so 39 is the last moment without a tick. The
  // 100 ms one goes to 200: 10 + 100 is 110, rounded up to the next multiple of 100.
  q.UpdateTimers(At(39));
  EXPECT_TRUE(Drain(q, windows, 39).empty());
  EXPECT_EQ(q.NextTimerDue().monotonic, 40);
  EXPECT_EQ(q.NextTimerDue().wall, 200);
  q.UpdateTimers(At(200));
  // Pending: nothing left to wait for until they are taken.
  EXPECT_EQ(q.NextTimerDue().monotonic, -1);
  EXPECT_FALSE(q.NextTimerDue().wall);
  EXPECT_TRUE(q.HasQueued());
}

TEST(MessageQueueTest, KillOrRestartDropsThePendingTick) {
  MessageQueue q;
  FakeWindows windows;
  q.SetTimer(Window(1), 1, 100, nullptr, At(0));
  q.SetTimer(Window(1), 2, 100, nullptr, At(0));
  // Both ticks are pending from here on. The empty Drain below shows that killing the one timer
  // and setting the other again under the same id each took the waiting tick away.
  q.UpdateTimers(At(100));
  EXPECT_TRUE(q.KillTimer(Window(1), 1));
  EXPECT_FALSE(q.KillTimer(Window(1), 1));
  q.SetTimer(Window(1), 2, 100, nullptr, At(100));  // restarted: due at 200
  EXPECT_TRUE(Drain(q, windows, 100).empty());
  q.UpdateTimers(At(200));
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
  // Without a range the filter accepts every message number. Take reaches past the older WM_USER
  // of Window(1), which must stay queued and is what the last Drain finds.
  ASSERT_TRUE(q.Take(&m, MessageFilter{Window(2)}, true, 0, windows.Source()));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  // kThreadOnly picks the message posted with a null window, whereas a null window in the filter,
  // as in the next Take, accepts messages for any window.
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
  // The button press separates the moves: 1 and 2 are neighbours and merge into one that keeps the
  // newer lParam, 2, while 3 stays a message of its own. Merging across the press would lose where
  // the mouse was when it happened.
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

// A move to one window never swallows the move before it to another: the
// saver's cover and its own window each need theirs to measure from the anchor.
TEST(MessageQueueTest, MouseMovesToTwoWindowsBothComeOut) {
  MessageQueue q;
  FakeWindows windows;
  MSG first = Message(Window(1), WM_MOUSEMOVE);
  first.lParam = 1;
  MSG second = Message(Window(2), WM_MOUSEMOVE);
  second.lParam = 2;
  q.PostInput(first);
  q.PostInput(second);
  MSG m;
  ASSERT_TRUE(q.Take(&m, {}, true, 0, windows.Source()));
  EXPECT_EQ(m.hwnd, Window(1));
  EXPECT_EQ(m.lParam, 1);
  ASSERT_TRUE(q.Take(&m, {}, true, 0, windows.Source()));
  EXPECT_EQ(m.hwnd, Window(2));
  EXPECT_EQ(m.lParam, 2);
  EXPECT_FALSE(q.Take(&m, {}, true, 0, windows.Source()));
}

TEST(MessageQueueTest, ForgetWindowDropsItsMessagesAndTimers) {
  MessageQueue q;
  FakeWindows windows;
  q.Post(Message(Window(1), WM_USER));
  q.PostInput(Message(Window(1), WM_KEYDOWN));
  q.Post(Message(Window(2), WM_USER + 1));
  q.SetTimer(Window(1), 1, 10, nullptr, At(0));
  q.ForgetWindow(Window(1));
  EXPECT_FALSE(q.HasTimer(Window(1), 1));
  // Far past the forgotten timer's due time of 10, so a timer left behind would show up as a
  // WM_TIMER after Window(2)'s message.
  q.UpdateTimers(At(1000));
  EXPECT_EQ(Drain(q, windows, 1000), std::vector<UINT>{WM_USER + 1});
}


// ---- timers on the wall clock's grid ---------------------------------------------

TEST(TimerGridTest, PeriodsThatDivideASecondKeepToItsGrid) {
  for (UINT period : {10u, 20u, 25u, 40u, 50u, 100u, 125u, 200u, 250u, 500u, 1000u})
    EXPECT_TRUE(OnWallGrid(period)) << period;
  // Zero must be turned down without dividing by it. 1500 and 2000 are longer than a second, so
  // they cannot divide it, even though 2000 is a whole number of seconds.
  for (UINT period : {0u, 30u, 70u, 300u, 1500u, 2000u, 0x7FFFFFFFu})
    EXPECT_FALSE(OnWallGrid(period)) << period;
  struct Case {
    Millis wall, period, expected;
  };
  // Rounds up, and a time already on the grid stays put. The negative cases catch the usual (wall
  // + period - 1) / period, which truncates toward zero: for -150 it gives -51 / 100 = 0 instead
  // of -100. The last case needs more than 32 bits.
  for (const Case& c : std::vector<Case>{{1234, 100, 1300},
                                         {1300, 100, 1300},
                                         {1301, 100, 1400},
                                         {999, 1000, 1000},
                                         {-50, 100, 0},
                                         {-150, 100, -100},
                                         {-200, 100, -200},
                                         {1797606211999, 250, 1797606212000}})
    EXPECT_EQ(GridPointAtOrAfter(c.wall, c.period), c.expected) << c.wall << " " << c.period;
}

TEST(TimerGridTest, GridTimerFirstTicksAPeriodOnAtAGridPointOthersFromTheStart) {
  MessageQueue q;
  // Started 0.234 s into a second, 5 ms after the monotonic clock's zero.
  const TimerClocks start{5, 61234};
  q.SetTimer(Window(1), 1, 100, nullptr, start);
  EXPECT_EQ(q.NextTimerDue().wall, 61400) << "a period on, then the next tenth";
  EXPECT_EQ(q.NextTimerDue().wallPeriod, 100);
  EXPECT_EQ(q.NextTimerDue().monotonic, -1);
  q.SetTimer(Window(1), 2, 300, nullptr, start);
  EXPECT_EQ(q.NextTimerDue().monotonic, 305) << "300 ms does not divide a second";
  // 61234 + 25 is 61259, and the next multiple of 25 is 61275. That comes before the first timer's
  // 61400, so both the due time and the period reported switch to this timer.
  q.SetTimer(Window(1), 3, 25, nullptr, start);
  EXPECT_EQ(q.NextTimerDue().wall, 61275);
  EXPECT_EQ(q.NextTimerDue().wallPeriod, 25);
}

TEST(TimerGridTest, LateTickIsOneTickAndTheNextIsBackOnTheGrid) {
  MessageQueue q;
  FakeWindows windows;
  q.SetTimer(Window(1), 1, 100, nullptr, {0, 61234});
  // Stopped (a busy machine, SIGSTOP) from before 61.4 s until 62.163 s.
  q.UpdateTimers({929, 62163});
  EXPECT_EQ(Drain(q, windows, 929), std::vector<UINT>{WM_TIMER});
  EXPECT_EQ(q.NextTimerDue().wall, 62200) << "not 62.263 s: back on the grid";
  q.UpdateTimers({965, 62199});
  EXPECT_TRUE(Drain(q, windows, 965).empty());
  q.UpdateTimers({966, 62200});
  EXPECT_EQ(Drain(q, windows, 966), std::vector<UINT>{WM_TIMER});
  // A tick still pending when the next grid point passes stays one tick.
  q.UpdateTimers({1070, 62304});
  q.UpdateTimers({1170, 62404});
  EXPECT_EQ(Drain(q, windows, 1170), std::vector<UINT>{WM_TIMER});
  EXPECT_EQ(q.NextTimerDue().wall, 62500);
}

TEST(TimerGridTest, WallClockSetTakesUpTheNewGridWithinOnePeriod) {
  struct Case {
    const char* what;
    Millis setTo;     // the wall clock just after it was set, from 62.45 s
    bool tickAtOnce;  // a tick due straight away
    Millis nextDue;
  };
  // Before the clock is set the timer is due at 62500. Set to 62420, that is still within a period
  // and stands. Set to 62100, it would be 400 ms off, so the grid is taken up afresh: 62100 is
  // itself a grid point and ticks at once. Forward jumps pass 62500 and give one tick, however far
  // they go.
  for (const Case& c : std::vector<Case>{{"back 3 h 0.33 s", -10737880, false, -10737800},
                                         {"back 30 ms", 62420, false, 62500},
                                         {"back 0.3 s onto a tenth", 62100, true, 62200},
                                         {"forward 0.62 s", 63070, true, 63100},
                                         {"forward 5 h 17.07 s", 18079520, true, 18079600}}) {
    SCOPED_TRACE(c.what);
    MessageQueue q;
    FakeWindows windows;
    q.SetTimer(Window(1), 1, 100, nullptr, {0, 62234});
    q.UpdateTimers({166, 62400});
    ASSERT_EQ(Drain(q, windows, 166), std::vector<UINT>{WM_TIMER});
    // Only 50 ms have passed on the monotonic clock, so the wall clock would read 62450 had it not
    // been set.
    q.UpdateTimers({216, c.setTo});
    EXPECT_EQ(Drain(q, windows, 216).size(), c.tickAtOnce ? 1u : 0u);
    EXPECT_EQ(q.NextTimerDue().wall, c.nextDue);
  }
}

}  // namespace
}  // namespace kelvane::user
