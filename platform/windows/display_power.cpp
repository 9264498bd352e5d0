// The saver's ticks are dropped while the display is off: the system tells
// the window of the display's power state (WM_POWERBROADCAST), and a subclass
// of the window keeps WM_TIMER from its procedure meanwhile.
#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

// Windows 8 and later: the display of the console session (a DWORD: 0 off,
// 1 on, 2 dimmed). Windows 7: the monitor's power (0 off, 1 on).
constexpr GUID kConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr GUID kMonitorPowerOn = {
    0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};

constexpr char kStateProperty[] = "kelvane.display";

struct Watch {
  WNDPROC previous = nullptr;
  bool asleep = false;
  HPOWERNOTIFY notifications[2] = {};
};

bool SameGuid(const GUID& a, const GUID& b) { return IsEqualGUID(a, b) != 0; }

LRESULT CALLBACK WatchingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Watch* watch = static_cast<Watch*>(GetPropA(hwnd, kStateProperty));
  if (watch == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  WNDPROC previous = watch->previous;
  switch (message) {
    case WM_POWERBROADCAST:
      if (wParam == PBT_POWERSETTINGCHANGE && lParam != 0) {
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        if ((SameGuid(setting->PowerSetting, kConsoleDisplayState) ||
             SameGuid(setting->PowerSetting, kMonitorPowerOn)) &&
            setting->DataLength >= sizeof(DWORD)) {
          DWORD state = 0;
          CopyMemory(&state, setting->Data, sizeof state);
          watch->asleep = state == 0;
        }
      }
      break;
    case WM_TIMER:
      if (watch->asleep) return 0;  // drawn nowhere: the display is off
      break;
    case WM_NCDESTROY:
      for (HPOWERNOTIFY n : watch->notifications)
        if (n != nullptr) UnregisterPowerSettingNotification(n);
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      RemovePropA(hwnd, kStateProperty);
      delete watch;
      break;
    default:
      break;
  }
  return CallWindowProcA(previous, hwnd, message, wParam, lParam);
}

}  // namespace

void DropTicksWhileDisplayAsleep(HWND hwnd) {
  if (hwnd == nullptr || GetPropA(hwnd, kStateProperty) != nullptr) return;
  Watch* watch = new Watch;
  if (!SetPropA(hwnd, kStateProperty, watch)) {
    delete watch;
    return;
  }
  watch->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchingProc)));
  if (watch->previous == nullptr) {
    RemovePropA(hwnd, kStateProperty);
    delete watch;
    return;
  }
  // The system sends the current state at once, then every change. Either
  // registration may be refused (the older setting on newer systems and the
  // reverse); the other still reports.
  watch->notifications[0] =
      RegisterPowerSettingNotification(hwnd, &kConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
  watch->notifications[1] =
      RegisterPowerSettingNotification(hwnd, &kMonitorPowerOn, DEVICE_NOTIFY_WINDOW_HANDLE);
}

}  // namespace kelvane::user
