// Getting, dispatching and sending messages; the quit message; timers. The
// loop waits on the backend, which hands the window system's events to
// DeliverEvent (window_events.h) as they come.
#include <algorithm>

#include "platform/user/layer_state.h"
#include "platform/user/queue.h"
#include "platform/user/window_events.h"
#include "platform/user/window_tree.h"

using namespace kelvane::user;

namespace kelvane::user {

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
  LayerState& layer = GetLayer();
  if (layer.dispatchDepth == 0) layer.graveyard.clear();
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

// The window system's events that have come, without waiting (timeout 0),
// or a wait for them of up to `timeout` ns (-1: no limit).
void Pump(Nanos timeout) {
  WindowSystem().Wait(std::chrono::nanoseconds(timeout), DeliverEvent);
  SettleFocus();
}

}  // namespace

}  // namespace kelvane::user

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg || !ValidFilter(hWnd)) return -1;
  LayerState& layer = GetLayer();
  for (;;) {
    Pump(0);
    if (TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    // Nothing to hand out: sleep until an event or the next timer.
    Pump(UntilNextTimer(layer.queue));
  }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  if (!lpMsg || !ValidFilter(hWnd)) return FALSE;
  Pump(0);
  return TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  LayerState& layer = GetLayer();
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
  LayerState& layer = GetLayer();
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
