// The program's icon on Windows is its icon resource (KELVANE_ICON_RESOURCE,
// drawn at build time by the same code as the subset's): Explorer and the
// Start menu show it from the file. The window class names no icon, so each
// top-level window the program makes is given it (WM_SETICON) for its title
// bar, the task bar and Alt+Tab.
#include "platform/win32_extras.h"
#include "platform/windows/resources.h"

namespace kelvane::user {

namespace {

HICON g_big = nullptr;
HICON g_small = nullptr;

HICON LoadProgramIcon(int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                       MAKEINTRESOURCEW(KELVANE_ICON_RESOURCE), IMAGE_ICON,
                                       GetSystemMetrics(metricX), GetSystemMetrics(metricY),
                                       LR_DEFAULTCOLOR | LR_SHARED));
}

// The system's own windows among those the program's thread makes: dialogs
// (a message box among them, class #32770) and the input method's window.
bool IsSystemsWindow(LPCWSTR className) {
  if (IS_INTRESOURCE(className)) return reinterpret_cast<ULONG_PTR>(className) == 32770;
  return lstrcmpiW(className, L"IME") == 0;
}

LRESULT CALLBACK OnWindowCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const auto* creation = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    const CREATESTRUCTW* cs = creation->lpcs;
    HWND hwnd = reinterpret_cast<HWND>(wParam);
    // Posted: the window is not made yet; the icons arrive with its first
    // messages.
    if (!(cs->style & WS_CHILD) && !IsSystemsWindow(cs->lpszClass)) {
      if (g_big != nullptr)
        PostMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_big));
      if (g_small != nullptr)
        PostMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(g_small));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void SetProgramAppId(const char*) {}

void SetProgramIcon(IconDrawer, std::vector<int>) {
  static HHOOK hook = nullptr;
  if (hook != nullptr) return;
  g_big = LoadProgramIcon(SM_CXICON, SM_CYICON);
  g_small = LoadProgramIcon(SM_CXSMICON, SM_CYSMICON);
  if (g_big == nullptr && g_small == nullptr) return;  // a program without the resource
  hook = SetWindowsHookExW(WH_CBT, OnWindowCreation, nullptr, GetCurrentThreadId());
}

}  // namespace kelvane::user
