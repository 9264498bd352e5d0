// The screen's size and its monitors as the programs ask for them: Win32's
// GetSystemMetrics and the layer's monitor queries, from the layout the
// connection keeps (display.cpp).
#include "platform/user/x11/display.h"
#include "platform/win32_extras.h"
#include "platform/win32.h"

using namespace kelvane::user::x11;

int WINAPI GetSystemMetrics(int nIndex) {
  if (nIndex != SM_CXSCREEN && nIndex != SM_CYSCREEN) return 0;
  int x, y, width, height;
  PrimaryMonitor(&x, &y, &width, &height);
  return nIndex == SM_CXSCREEN ? width : height;
}

namespace kelvane::user {

BOOL GetPrimaryMonitorRect(RECT* rect) {
  if (!rect) return FALSE;
  int x, y, width, height;
  x11::PrimaryMonitor(&x, &y, &width, &height);
  *rect = RECT{x, y, x + width, y + height};
  return TRUE;
}

std::vector<RECT> GetMonitorRects() {
  std::vector<RECT> rects;
  const x11::DisplayLayout& layout = x11::CurrentLayout();
  for (const x11::MonitorRect& m : layout.monitors)
    rects.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
  for (const x11::OtherScreen& o : layout.otherScreens) {
    const x11::MonitorRect& m = o.area;
    rects.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
  }
  return rects;
}

RECT GetScreenArea() {
  const x11::DisplayLayout& layout = x11::CurrentLayout();
  return RECT{0, 0, layout.screenWidth, layout.screenHeight};
}

}  // namespace kelvane::user
