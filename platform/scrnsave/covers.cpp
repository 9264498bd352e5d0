// The black windows the full-screen saver puts over every monitor but the one
// its own window covers. They belong to the saver: input over one of them is
// input to the saver's window, and they go when it goes.
#include <vector>

#include "platform/scrnsave.h"
#include "platform/scrnsave/saver_window.h"
#include "platform/user_debug.h"

namespace kelvane::scrnsave {

namespace {

constexpr char kCoverClassName[] = "WindowsScreenSaverCover";

struct Cover {
  HWND hwnd;
  RECT rect;
};

std::vector<Cover>& Covers() {
  static std::vector<Cover> covers;
  return covers;
}

const Cover* CoverOf(HWND hwnd) {
  for (const Cover& c : Covers())
    if (c.hwnd == hwnd) return &c;
  return nullptr;
}

bool IsMouseMessage(UINT message) {
  return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
         message == WM_MBUTTONDOWN;
}

LRESULT CALLBACK CoverWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      HWND saver = hMainWindow;
      const Cover* cover = CoverOf(hwnd);
      if (!saver || !cover) return 0;
      if (IsMouseMessage(message)) {
        // The point in the saver window's client coordinates.
        const RECT& own = WindowState().screenRect;
        int x = static_cast<short>(LOWORD(lParam)) + cover->rect.left - own.left;
        int y = static_cast<short>(HIWORD(lParam)) + cover->rect.top - own.top;
        lParam = MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                            static_cast<WORD>(static_cast<short>(y)));
      }
      return SendMessageA(saver, message, wParam, lParam);
    }
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return TRUE;
    case WM_CLOSE:
      return 0;  // a cover goes only with the saver
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

bool RegisterCoverClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = CoverWindowProc;
  wc.hInstance = hMainInstance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kCoverClassName;
  registered = RegisterClassA(&wc) != 0;
  return registered;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void FollowMonitors(HWND saver) {
  std::vector<RECT> monitors = kelvane::user::GetMonitorRects();
  const RECT primary = monitors.front();
  SaverWindowState& state = WindowState();
  if (!SameRect(primary, state.screenRect)) {
    state.screenRect = primary;
    MoveWindow(saver, primary.left, primary.top, primary.right - primary.left,
               primary.bottom - primary.top, TRUE);
  }
  // One cover for every other monitor; a monitor showing just what the
  // primary one shows (a mirror) needs none.
  std::vector<RECT> wanted;
  for (size_t i = 1; i < monitors.size(); ++i)
    if (!SameRect(monitors[i], primary)) wanted.push_back(monitors[i]);
  std::vector<Cover>& covers = Covers();
  while (covers.size() > wanted.size()) {
    HWND gone = covers.back().hwnd;
    covers.pop_back();
    DestroyWindow(gone);
  }
  bool added = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const RECT& r = wanted[i];
    if (i < covers.size()) {
      if (!SameRect(covers[i].rect, r)) {
        covers[i].rect = r;
        MoveWindow(covers[i].hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      }
      continue;
    }
    if (!RegisterCoverClass()) break;
    // Recorded before it is shown, so input that comes at once finds it.
    covers.push_back(Cover{nullptr, r});
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kCoverClassName, "",
                                WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                nullptr, nullptr, hMainInstance, nullptr);
    if (!hwnd) {
      covers.pop_back();
      break;
    }
    covers.back().hwnd = hwnd;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    added = true;
  }
  // The saver's own window stays above its covers.
  if (added) SetForegroundWindow(saver);
}

void RemoveCovers() {
  std::vector<Cover> covers;
  covers.swap(Covers());
  for (const Cover& c : covers) DestroyWindow(c.hwnd);
}

}  // namespace kelvane::scrnsave
