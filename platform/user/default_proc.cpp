// DefWindowProcA: what a window does with a message its procedure leaves to
// the default, in terms of the window's record and the Win32 calls alone.
#include "platform/user/layer_state.h"
#include "platform/user/text.h"
#include "platform/user/window_record.h"

using namespace kelvane::user;

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return 0;
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      // The window's record may be gone after this call, so w must not be used again.
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // In Win32 this pair validates the update region; without it WM_PAINT would keep coming.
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
      // The record keeps the title's bytes as given, while the window system gets them as UTF-8.
      WindowSystem().SetTitle(NativeOf(hWnd), Cp932ToUtf8(w->title));
      return TRUE;
    case WM_SYSKEYDOWN:
      // Alt+F4 is posted, so it closes the window through WM_SYSCOMMAND and then WM_CLOSE, which
      // the window's procedure can handle itself.
      if (wParam == VK_F4) PostMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      // Win32 uses the low four bits internally: 0xF063 masks to 0xF060, SC_CLOSE.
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
