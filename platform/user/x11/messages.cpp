// Getting, dispatching, sending and posting messages; timers; the default
// window procedure.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/user/queue.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/user_debug.h"

using namespace kelvane::user;
using namespace kelvane::user::x11;

namespace kelvane::user::x11 {

namespace {

HWND FindPaint(const MessageFilter& filter) {
  for (WindowRecord* w : AllWindows())
    if (w->invalid && !w->painting && CanPaint(w) && filter.Matches(w->hwnd, WM_PAINT))
      return w->hwnd;
  return nullptr;
}

bool ValidFilter(HWND hwnd) {
  return hwnd == nullptr || hwnd == kThreadOnly || FindWindow(hwnd) != nullptr;
}

bool TakeMessage(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove) {
  Layer& layer = GetLayer();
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

namespace kelvane::user::x11 {
namespace {

struct KeyCharacter {
  DWORD time;
  LPARAM lParam;
  char character;
};
std::vector<KeyCharacter>& KeyCharacters() {
  static std::vector<KeyCharacter> list;
  return list;
}

}  // namespace

void RememberKeyCharacter(DWORD time, LPARAM lParam, char character) {
  auto& list = KeyCharacters();
  list.push_back({time, lParam, character});
  if (list.size() > 32) list.erase(list.begin());
}

}  // namespace kelvane::user::x11

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg) return FALSE;
  if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) return FALSE;
  auto& list = KeyCharacters();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->time != lpMsg->time || it->lParam != lpMsg->lParam) continue;
    char c = it->character;
    list.erase(it);
    if (!c) return FALSE;
    MSG chr = *lpMsg;
    chr.message = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    chr.wParam = static_cast<unsigned char>(c);
    GetLayer().queue.Post(chr);
    return TRUE;
  }
  return FALSE;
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

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Layer& layer = GetLayer();
  if (hWnd && !FindWindow(hWnd)) return FALSE;  // not ours: nowhere to queue it
  MSG msg{};
  msg.hwnd = hWnd;
  msg.message = Msg;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = static_cast<DWORD>(MonotonicMillis());
  msg.pt = layer.lastPointer;
  layer.queue.Post(msg);
  return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) { GetLayer().queue.PostQuit(nExitCode); }

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  const char* fail = std::getenv(kFailSetTimerVariable);
  if (fail && std::strcmp(fail, "1") == 0) return 0;
  Layer& layer = GetLayer();
  if (hWnd && !FindWindow(hWnd)) return 0;
  // Windows' limits: at least 10 ms, at most 0x7FFFFFFF ms.
  if (uElapse < 10) uElapse = 10;
  if (uElapse > 0x7FFFFFFFu) uElapse = 0x7FFFFFFFu;
  UINT_PTR id = nIDEvent;
  if (!hWnd && (id == 0 || !layer.queue.HasTimer(nullptr, id))) id = layer.queue.FreeThreadTimerId();
  layer.queue.SetTimer(hWnd, id, uElapse, lpTimerFunc, {MonotonicMillis(), WallClockMillis()});
  return hWnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  return GetLayer().queue.KillTimer(hWnd, uIDEvent) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return 0;
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      if (!w->cls->background) return 0;  // no brush: nothing painted
      RECT r = ClientRect(w);
      FillRect(reinterpret_cast<HDC>(wParam), &r, w->cls->background);
      return 1;
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && w->cls->cursor) {
        SetCursor(w->cls->cursor);
        return TRUE;
      }
      return FALSE;
    case WM_SETTEXT:
      w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
      SetTitleProperties(w);
      return TRUE;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) PostMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hWnd, SW_MINIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hWnd, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}
