// The thread's message queue, without any window system: posted messages,
// input messages, the quit flag, timers and the order in which GetMessageA and
// PeekMessageA hand them out.
//
// Order of retrieval: posted messages (oldest first), then input messages,
// then WM_QUIT (once PostQuitMessage has been called and no posted or input
// message is left), then WM_PAINT for a window whose update region is not empty
// (the paint source decides which), then WM_TIMER. WM_PAINT and WM_TIMER are
// not queued: they are generated when nothing else is there. A timer that
// comes due while its last WM_TIMER is still pending does not queue a second
// one, so a slow frame drops ticks instead of piling them up.
//
// Timers run on one of two clocks. A timer whose period divides a second
// ticks on the wall clock's grid of that period (a 100 ms timer just after
// each tenth of a second of the real-time clock), so that what it drives keeps
// time with the clock it shows; it stays on that grid when the wall clock is
// set or slewed, and a late tick is followed by one on the grid again. Any
// other timer ticks every period from the moment it was set, on the monotonic
// clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/user/wall_clock.h"
#include "platform/win32.h"

namespace kelvane::user {

// Milliseconds of a monotonic clock.
Millis MonotonicMillis();

// The moment on both clocks: monotonic milliseconds, and the wall clock in
// milliseconds since the epoch (WallClockMillis).
struct TimerClocks {
  Millis monotonic;
  Millis wall;
};

// Whether a timer of this period keeps to the wall clock's grid.
bool OnWallGrid(UINT elapse);
// The first multiple of `period` ms (since the epoch) at or after `wall`.
Millis GridPointAtOrAfter(Millis wall, Millis period);

// The earliest time a timer that is not pending comes due, on each clock.
struct TimerDue {
  Millis monotonic = -1;        // -1: no timer on the monotonic clock
  std::optional<Millis> wall;   // none: no timer on the wall clock's grid
  Millis wallPeriod = 0;        // the shortest period among those
};

// hWnd filter of GetMessageA/PeekMessageA: NULL takes every message,
// kThreadOnly only those posted with a NULL window, anything else only the
// messages of that window.
inline const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

struct MessageFilter {
  HWND hwnd = nullptr;
  UINT min = 0;
  UINT max = 0;
  bool Matches(HWND window, UINT message) const;
};

class MessageQueue {
 public:
  // Appends to the posted messages.
  void Post(const MSG& msg);
  // Appends to the input messages. A WM_MOUSEMOVE replaces a WM_MOUSEMOVE of
  // the same window that is the newest input message (moves are coalesced).
  void PostInput(const MSG& msg);
  // Raises the quit flag: WM_QUIT with wParam `exitCode` once no posted or
  // input message is left. A later call replaces the code.
  void PostQuit(int exitCode);
  bool quitPosted() const { return quit_; }

  // Starts or restarts the timer (hwnd, id): first due `elapse` ms after
  // `now` (on the grid: at the first grid point from then on), then every
  // `elapse` ms. A restarted timer loses its pending tick.
  void SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc, const TimerClocks& now);
  // Stops it and drops its pending tick; FALSE when there is no such timer.
  bool KillTimer(HWND hwnd, UINT_PTR id);
  bool HasTimer(HWND hwnd, UINT_PTR id) const;
  // An id not used by any thread timer (hwnd NULL), for SetTimer(NULL, 0, ...).
  UINT_PTR FreeThreadTimerId() const;

  // Marks every timer whose time has come as pending (at most one pending
  // tick per timer) and moves its next time past `now`, keeping its phase (on
  // the grid: the next grid point). A grid timer whose wall clock went back
  // behind the moment its next time was chosen takes the next grid point
  // from `now` instead.
  void UpdateTimers(const TimerClocks& now);
  // Whether a timer of `hwnd` has a tick pending; DropPendingTicks drops
  // them (the timers run on, keeping their phase).
  bool HasPendingTick(HWND hwnd) const;
  void DropPendingTicks(HWND hwnd);
  TimerDue NextTimerDue() const;

  // Drops everything queued for `hwnd` and its timers (the window is gone).
  void ForgetWindow(HWND hwnd);
  // Drops everything.
  void Clear();

  // Which window needs WM_PAINT, among those the filter accepts; NULL if none.
  using PaintSource = std::function<HWND(const MessageFilter&)>;

  // The next message in the order above that the filter accepts (WM_QUIT
  // whatever the filter). With `remove`, it is taken off the queue (a timer's
  // tick stops being pending; WM_PAINT stays until the window is validated;
  // WM_QUIT lowers the flag). `now` stamps generated messages.
  bool Take(MSG* out, const MessageFilter& filter, bool remove, Millis now,
            const PaintSource& paintSource);

  // Whether anything could be retrieved right now (posted, input, quit or a
  // pending timer); paints are not counted.
  bool HasQueued() const;

 private:
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    bool onWall;    // on the wall clock's grid; else on the monotonic clock
    Millis due;     // on its clock
    Millis chosen;  // wall timers: the wall clock when `due` was chosen
    bool pending;
  };
  static bool TakeFrom(std::deque<MSG>& queue, MSG* out, const MessageFilter& filter,
                       bool remove);

  std::deque<MSG> posted_;
  std::deque<MSG> input_;
  bool quit_ = false;
  int quitCode_ = 0;
  std::vector<Timer> timers_;
  std::size_t nextTimer_ = 0;  // round robin among pending timers
};

// SetTimer's period within Windows' limits: at least 10 ms, at most
// 0x7FFFFFFF ms.
UINT TimerPeriod(UINT elapse);

}  // namespace kelvane::user
