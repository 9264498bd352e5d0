#include "platform/scrnsave/saver_window.h"

#include "platform/scrnsave.h"
#ifdef _WIN32
#include "platform/windows/resources.h"
#endif

HINSTANCE hMainInstance = nullptr;
HWND hMainWindow = nullptr;
BOOL fChildPreview = FALSE;

namespace kelvane::scrnsave {

namespace {

void PostClose(HWND hwnd) { PostMessageA(hwnd, WM_CLOSE, 0, 0); }

long Distance(const POINT& a, const POINT& b) {
  long dx = static_cast<long>(a.x) - b.x;
  long dy = static_cast<long>(a.y) - b.y;
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

bool IsBlockedSysCommand(WPARAM command) {
  // The low four bits of a system command are the system's own.
  switch (command & 0xFFF0) {
    case SC_SCREENSAVE:
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW:
      return true;
    default:
      return false;
  }
}

}  // namespace

SaverWindowState& WindowState() {
  static SaverWindowState state;
  return state;
}

void LearnAnchor() {
  SaverWindowState& state = WindowState();
  // Before WM_CREATE has read the pointer's place there is nothing to learn.
  if (state.preview || state.anchorKnown || !hMainWindow) return;
  POINT cursor;
  if (!GetCursorPos(&cursor)) return;
  state.anchor = cursor;
  state.anchorKnown = true;
}

LRESULT CALLBACK SaverWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  SaverWindowState& state = WindowState();
  if (message != WM_CREATE) LearnAnchor();
  switch (message) {
    case WM_CREATE:
      hMainWindow = hwnd;
      state.savedInputContext = ImmAssociateContext(hwnd, nullptr);
      state.anchorKnown = GetCursorPos(&state.anchor) != FALSE;
      if (!state.anchorKnown) state.anchor = POINT{0, 0};
      if (!state.preview) SetCursor(nullptr);
      break;
    case WM_DESTROY:
      ImmAssociateContext(hwnd, state.savedInputContext);
      if (!state.preview) RemoveCovers();
      PostQuitMessage(0);
      break;
    case WM_DISPLAYCHANGE:
      // The screen or its monitors changed: every monitor stays covered. A
      // smaller screen moves the pointer into it, which is no movement of the
      // user's: the anchor is where the pointer is now.
      if (!state.preview) {
        FollowMonitors(hwnd);
        POINT cursor;
        if (GetCursorPos(&cursor)) {
          state.anchor = cursor;
          state.anchorKnown = true;
        }
      }
      break;
    case WM_SETTEXT:
      return 0;
    case WM_PAINT:
      if (state.closing) return DefWindowProcA(hwnd, message, wParam, lParam);
      if (!state.preview) SetCursor(nullptr);
      break;
    case WM_TIMER:
      if (state.closing) return 0;
      Sleep(0);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (state.closing) return DefWindowProcA(hwnd, message, wParam, lParam);
      break;
    case WM_SYSCOMMAND:
      if (!state.preview && IsBlockedSysCommand(wParam)) return 0;
      break;
    case WM_HELP:
    case WM_CONTEXTMENU:
      if (state.preview) {
        PostMessageA(state.parent, message,
                     reinterpret_cast<WPARAM>(state.parent), lParam);
        return 1;
      }
      break;
    default:
      break;
  }
  LRESULT result = ScreenSaverProc(hwnd, message, wParam, lParam);
  if (message == WM_DESTROY && hMainWindow == hwnd) hMainWindow = nullptr;
  return result;
}

namespace {

LRESULT DefaultSaverTreatment(HWND hwnd, UINT message, WPARAM wParam,
                              LPARAM lParam) {
  SaverWindowState& state = WindowState();
  if (!state.preview && !state.closing) {
    switch (message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        PostClose(hwnd);
        break;
      case WM_ACTIVATEAPP:
        if (wParam == FALSE) PostClose(hwnd);
        break;
      case WM_MOUSEMOVE: {
        POINT cursor;
        if (GetCursorPos(&cursor) &&
            Distance(cursor, state.anchor) > kMouseMoveThreshold) {
          PostClose(hwnd);
          state.anchor = cursor;
        }
        break;
      }
      case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
      case WM_SHOWWINDOW:
        if (wParam) SetCursor(nullptr);
        break;
      case WM_CLOSE:
        // The Windows 95 family asks the system's password component before
        // granting the close; this library knows of no password to ask for,
        // so the request is granted, and from then on the library is closing.
        if (state.windows95Family) state.closing = true;
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

bool RegisterSaverClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SaverWindowProc;
  wc.hInstance = instance;
#ifdef _WIN32
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(KELVANE_ICON_RESOURCE));
#else
  wc.hIcon = nullptr;  // the layer has no resources
#endif
  wc.hCursor = nullptr;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kSaverClassName;
  return RegisterClassA(&wc) != 0;
}

}  // namespace kelvane::scrnsave

LRESULT WINAPI DefScreenSaverProc(HWND hWnd, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
  return kelvane::scrnsave::DefaultSaverTreatment(hWnd, message, wParam, lParam);
}
