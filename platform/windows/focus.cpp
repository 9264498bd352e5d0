// The full-screen saver hands the foreground back when it ends.
#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

HWND g_remembered = nullptr;

bool IsOwnWindow(HWND hwnd) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  return process == GetCurrentProcessId();
}

}  // namespace

void RememberInputFocus() {
  HWND foreground = GetForegroundWindow();
  g_remembered = foreground != nullptr && !IsOwnWindow(foreground) ? foreground : nullptr;
}

void RestoreInputFocus() {
  HWND remembered = g_remembered;
  g_remembered = nullptr;
  if (remembered == nullptr || !IsWindow(remembered) || !IsWindowVisible(remembered)) return;
  // Another program that has taken the foreground since keeps it.
  HWND now = GetForegroundWindow();
  if (now != nullptr && now != remembered && !IsOwnWindow(now)) return;
  if (now != remembered) SetForegroundWindow(remembered);
}

}  // namespace kelvane::user
