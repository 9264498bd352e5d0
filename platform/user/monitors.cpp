// The screen's size and its monitors as the programs ask for them: Win32's
// GetSystemMetrics and the layer's monitor queries, from the backend's
// display; and the extras a screen saver needs of the window system beyond
// Win32 (the grabs, the focus to give back, the single instance), asked of
// the backend.
#include "platform/user/layer_state.h"
#include "platform/win32.h"
#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

RECT RectOf(const backend::Monitor& m) { return RECT{m.x, m.y, m.x + m.width, m.y + m.height}; }

// The primary monitor; the whole screen when the window system names none.
RECT Primary() {
  backend::DisplayInfo display = WindowSystem().ReadDisplay();
  if (display.monitors.empty()) return RECT{0, 0, display.screenWidth, display.screenHeight};
  return RectOf(display.monitors.front());
}

}  // namespace

BOOL GetPrimaryMonitorRect(RECT* rect) {
  if (!rect) return FALSE;
  *rect = Primary();
  return TRUE;
}

std::vector<RECT> GetMonitorRects() {
  std::vector<RECT> rects;
  for (const backend::Monitor& m : WindowSystem().ReadDisplay().monitors)
    rects.push_back(RectOf(m));
  return rects;
}

RECT GetScreenArea() {
  backend::DisplayInfo display = WindowSystem().ReadDisplay();
  return RECT{0, 0, display.screenWidth, display.screenHeight};
}

BOOL TakeInputGrabs(DWORD timeoutMs) {
  return WindowSystem().GrabInput(0, static_cast<int>(timeoutMs)) ? TRUE : FALSE;
}

void RememberInputFocus() { WindowSystem().RememberFocus(); }
void RestoreInputFocus() { WindowSystem().RestoreFocus(); }

BOOL ClaimScreenSelection(const char* name) {
  return WindowSystem().ClaimSingleInstance(name) ? TRUE : FALSE;
}

}  // namespace kelvane::user

int WINAPI GetSystemMetrics(int nIndex) {
  if (nIndex != SM_CXSCREEN && nIndex != SM_CYSCREEN) return 0;
  RECT r = kelvane::user::Primary();
  return nIndex == SM_CXSCREEN ? r.right - r.left : r.bottom - r.top;
}
