/*
 * Stores messages and timers and hands them out one at a time. Posted and input messages wait in
 * two deques, while quit is a flag and a timer tick is a mark on its timer; Take builds a message
 * from these only when it reaches them. The queue reads no clock for its timers: UpdateTimers must
 * run with the current time before Take or HasQueued can see a due tick, and NextTimerDue then
 * gives the next times to wait for.
 */
#include "platform/user/queue.h"

#include <time.h>

#include <algorithm>

namespace kelvane::user {

Millis MonotonicMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// 1000 % 2000 is 1000, so periods above a second never qualify; 100 and 250 do, 300 does not. The
// zero test guards the division.
bool OnWallGrid(UINT elapse) { return elapse > 0 && 1000 % elapse == 0; }

Millis GridPointAtOrAfter(Millis wall, Millis period) {
  // Division truncates toward zero, so a negative remainder needs one less: wall -150 with period
  // 100 gives -2, point -200, result -100. Likewise 1234 gives 1300, and 1300 stays.
  Millis below = wall / period - (wall % period < 0 ? 1 : 0);  // rounded down
  Millis point = below * period;
  return point < wall ? point + period : point;
}

bool MessageFilter::Matches(HWND window, UINT message) const {
  if (hwnd == kThreadOnly) {
    if (window != nullptr) return false;
  } else if (hwnd != nullptr && window != hwnd) {
    return false;
  }
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

void MessageQueue::Post(const MSG& msg) { posted_.push_back(msg); }

void MessageQueue::PostInput(const MSG& msg) {
  // Only the newest entry is compared, so a move never crosses a button message queued in between.
  if (msg.message == WM_MOUSEMOVE && !input_.empty() &&
      input_.back().message == WM_MOUSEMOVE && input_.back().hwnd == msg.hwnd) {
    input_.back() = msg;
    return;
  }
  input_.push_back(msg);
}

void MessageQueue::PostQuit(int exitCode) {
  quit_ = true;
  quitCode_ = exitCode;
}

// elapse must be above 0 because UpdateTimers divides by it; TimerPeriod raises smaller values.
// With elapse 100 at wall 1234, the first tick is due at 1400, not 1334.
void MessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc,
                            const TimerClocks& now) {
  Timer timer{hwnd, id, elapse, proc, OnWallGrid(elapse), 0, now.wall, false};
  timer.due = timer.onWall ? GridPointAtOrAfter(now.wall + elapse, elapse) : now.monotonic + elapse;
  for (Timer& t : timers_) {
    if (t.hwnd == hwnd && t.id == id) {
      // Overwriting in place keeps the timer's slot in the round robin.
      t = timer;
      return;
    }
  }
  timers_.push_back(timer);
}

bool MessageQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

bool MessageQueue::HasTimer(HWND hwnd, UINT_PTR id) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

bool MessageQueue::HasPendingTick(HWND hwnd) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.hwnd == hwnd && t.pending; });
}

void MessageQueue::DropPendingTicks(HWND hwnd) {
  for (Timer& t : timers_)
    if (t.hwnd == hwnd) t.pending = false;
}

UINT_PTR MessageQueue::FreeThreadTimerId() const {
  UINT_PTR id = 1;
  while (HasTimer(nullptr, id)) ++id;
  return id;
}

void MessageQueue::UpdateTimers(const TimerClocks& now) {
  for (Timer& t : timers_) {
    if (t.onWall) {
      // Set back: the grid point chosen then may lie far ahead now.
      if (now.wall < t.chosen) {
        t.due = GridPointAtOrAfter(now.wall, t.elapse);
        t.chosen = now.wall;
      }
      if (now.wall < t.due) continue;
      // The 1 added below matters when now is exactly on the grid: at 1400 with period 100 the
      // next due time is 1500, not 1400 again.
      t.pending = true;
      // However late, the next tick is the next grid point.
      t.due = GridPointAtOrAfter(now.wall + 1, t.elapse);
      t.chosen = now.wall;
      continue;
    }
    if (now.monotonic < t.due) continue;
    t.pending = true;
    // Skip the ticks that were missed: one pending tick stands for all.
    Millis late = now.monotonic - t.due;
    // Due 1000, period 300, now 1750: late is 750, 750 / 300 + 1 is 3, so due becomes 1900 and the
    // phase holds.
    t.due += (late / t.elapse + 1) * static_cast<Millis>(t.elapse);
  }
}

TimerDue MessageQueue::NextTimerDue() const {
  TimerDue next;
  for (const Timer& t : timers_) {
    // A pending tick can be taken already, so there is no need to wake for it.
    if (t.pending) continue;
    if (!t.onWall) {
      if (next.monotonic < 0 || t.due < next.monotonic) next.monotonic = t.due;
      continue;
    }
    if (!next.wall || t.due < *next.wall) next.wall = t.due;
    if (next.wallPeriod == 0 || t.elapse < next.wallPeriod) next.wallPeriod = t.elapse;
  }
  return next;
}

void MessageQueue::ForgetWindow(HWND hwnd) {
  auto ofWindow = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
  posted_.erase(std::remove_if(posted_.begin(), posted_.end(), ofWindow), posted_.end());
  input_.erase(std::remove_if(input_.begin(), input_.end(), ofWindow), input_.end());
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                timers_.end());
}

void MessageQueue::Clear() {
  posted_.clear();
  input_.clear();
  timers_.clear();
  quit_ = false;
  quitCode_ = 0;
  nextTimer_ = 0;
}

bool MessageQueue::TakeFrom(std::deque<MSG>& queue, MSG* out, const MessageFilter& filter,
                            bool remove) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!filter.Matches(it->hwnd, it->message)) continue;
    *out = *it;
    // Erasing invalidates the iterator, so the search must end here.
    if (remove) queue.erase(it);
    return true;
  }
  return false;
}

bool MessageQueue::Take(MSG* out, const MessageFilter& filter, bool remove, Millis now,
                        const PaintSource& paintSource) {
  if (TakeFrom(posted_, out, filter, remove)) return true;
  if (TakeFrom(input_, out, filter, remove)) return true;
  if (quit_) {
    *out = MSG{};
    out->message = WM_QUIT;
    // Widening through intptr_t keeps the sign, so exit code -1 reads back as -1.
    out->wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(quitCode_));
    out->time = static_cast<DWORD>(now);
    if (remove) quit_ = false;
    return true;
  }
  if (paintSource) {
    if (HWND w = paintSource(filter)) {
      *out = MSG{};
      out->hwnd = w;
      out->message = WM_PAINT;
      out->time = static_cast<DWORD>(now);
      return true;
    }
  }
  std::size_t n = timers_.size();
  for (std::size_t k = 0; k < n; ++k) {
    // nextTimer_ can equal or pass n after the last timer was served or timers were removed; the
    // modulo wraps it. Starting just past the timer served last keeps a fast timer from starving
    // the others.
    std::size_t i = (nextTimer_ + k) % n;
    Timer& t = timers_[i];
    if (!t.pending || !filter.Matches(t.hwnd, WM_TIMER)) continue;
    *out = MSG{};
    out->hwnd = t.hwnd;
    out->message = WM_TIMER;
    out->wParam = t.id;
    out->lParam = reinterpret_cast<LPARAM>(t.proc);
    out->time = static_cast<DWORD>(now);
    if (remove) {
      t.pending = false;
      nextTimer_ = i + 1;
    }
    return true;
  }
  return false;
}

bool MessageQueue::HasQueued() const {
  if (!posted_.empty() || !input_.empty() || quit_) return true;
  return std::any_of(timers_.begin(), timers_.end(), [](const Timer& t) { return t.pending; });
}

UINT TimerPeriod(UINT elapse) {
  if (elapse < 10) elapse = 10;
  if (elapse > 0x7FFFFFFFu) elapse = 0x7FFFFFFFu;
  return elapse;
}

}  // namespace kelvane::user
