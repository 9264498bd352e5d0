// Getting, dispatching and sending messages; the quit message; timers.
#include <algorithm>

#include "platform/user/queue.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"

using namespace kelvane::user;
using namespace kelvane::user::x11;

namespace kelvane::user::x11 {

namespace {

HWND FindPaint(const MessageFilter& filter) {
  for (WindowRecord* w : AllWindows())
    if (w->update.invalid && !w->painting && CanPaint(w) && filter.Matches(w->hwnd, WM_PAINT))
      return w->hwnd;
  return nullptr;
}

bool ValidFilter(HWND hwnd) {
  return hwnd == nullptr || hwnd == kThreadOnly || FindWindow(hwnd) != nullptr;
}

bool TakeMessage(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove) {
  Layer& layer = GetLayer();
  if (layer.dispatchDepth == 0) layer.graveyard.clear();
  DeliverCaughtSignals();
  TimerClocks now{MonotonicMillis(), WallClockMillis()};
  layer.queue.UpdateTimers(now);
  DropTicksOutOfSight();
  MessageFilter filter{hwnd, min, max};
  if (!layer.queue.Take(msg, filter, remove, now.monotonic, FindPaint)) return false;
  if (msg->pt.x == 0 && msg->pt.y == 0) msg->pt = layer.lastPointer;
  return true;
}

// How long GetMessageA may sleep before a timer comes due (-1: no limit).
// The wait for a grid timer is worked out again at least once a period, so
// that a change of the wall clock is noticed within one.
Nanos UntilNextTimer(const MessageQueue& queue) {
  constexpr Nanos kMillisecond = 1'000'000;
  TimerDue due = queue.NextTimerDue();
  Nanos wait = -1;
  if (due.monotonic >= 0) wait = std::max<Millis>(due.monotonic - MonotonicMillis(), 0) * kMillisecond;
  if (due.wall) {
    Nanos onWall = std::min(UntilWallClockReads(*due.wall), due.wallPeriod * kMillisecond);
    wait = wait < 0 ? onWall : std::min(wait, onWall);
  }
  return wait;
}

}  // namespace

}  // namespace kelvane::user::x11

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg || !ValidFilter(hWnd)) return -1;
  Layer& layer = GetLayer();
  for (;;) {
    ProcessPendingEvents();
    int raiseWait = RaiseCoveredTopmost();
    if (TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    // Nothing to hand out: sleep until an X event, the next timer or the
    // next raise.
    Nanos wait = UntilNextTimer(layer.queue);
    if (raiseWait >= 0) {
      Nanos raise = static_cast<Nanos>(raiseWait) * 1'000'000;
      wait = wait < 0 ? raise : std::min(wait, raise);
    }
    WaitForEvents(wait);
  }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  if (!lpMsg || !ValidFilter(hWnd)) return FALSE;
  ProcessPendingEvents();
  RaiseCoveredTopmost();
  if (Display* dpy = OpenConnection()) XFlush(dpy);
  return TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  Layer& layer = GetLayer();
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    // A timer procedure is called only for a timer that still exists.
    if (!layer.queue.HasTimer(lpMsg->hwnd, lpMsg->wParam)) return 0;
    auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  return Send(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A foreign window has no procedure here to call.
  return Send(hWnd, Msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int nExitCode) { GetLayer().queue.PostQuit(nExitCode); }

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  Layer& layer = GetLayer();
  if (hWnd && !FindWindow(hWnd)) return 0;
  uElapse = TimerPeriod(uElapse);
  UINT_PTR id = nIDEvent;
  if (!hWnd && (id == 0 || !layer.queue.HasTimer(nullptr, id))) id = layer.queue.FreeThreadTimerId();
  layer.queue.SetTimer(hWnd, id, uElapse, lpTimerFunc, {MonotonicMillis(), WallClockMillis()});
  return hWnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  return GetLayer().queue.KillTimer(hWnd, uIDEvent) ? TRUE : FALSE;
}
