// A display of several X screens, as one desktop: our screen (the one the
// program's windows live on) at the origin, each other screen to the right
// of the one before it. A top-level window made inside another screen's area
// lives on that screen; the pointer and input there come in the same
// coordinates, so a full-screen saver can cover every screen of its display.
#include "platform/user/x11/screens.h"

#include <X11/Xlib.h>

#include <vector>

#include "platform/user/window_record.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

namespace {

// Each screen's desktop offset, by screen number, and the other screens'
// areas, as last read.
std::vector<int>& Offsets() { return X11().screenOffsets; }
std::vector<OtherScreen>& Areas() { return X11().screenAreas; }

}  // namespace

std::vector<OtherScreen> PlaceOtherScreens(int ownWidth, const std::vector<MonitorRect>& sizes) {
  const int own = ScreenNumber();
  std::vector<OtherScreen> others;
  std::vector<int>& offsets = Offsets();
  offsets.assign(sizes.size(), 0);
  int x = ownWidth;
  for (int s = 0; s < static_cast<int>(sizes.size()); ++s) {
    if (s == own) continue;
    const MonitorRect& size = sizes[static_cast<std::size_t>(s)];
    offsets[static_cast<std::size_t>(s)] = x;
    others.push_back(OtherScreen{s, MonitorRect{x, 0, size.width, size.height}});
    x += size.width;
  }
  Areas() = others;
  return others;
}

int ScreenOfRoot(::Window window) {
  Display* dpy = Connection();
  for (int s = 0; s < ScreenCount(dpy); ++s)
    if (RootWindow(dpy, s) == window) return s;
  return -1;
}

int DesktopOffsetOf(int screen) {
  const std::vector<int>& offsets = Offsets();
  if (screen < 0 || screen == ScreenNumber() || static_cast<size_t>(screen) >= offsets.size())
    return 0;
  return offsets[static_cast<size_t>(screen)];
}

int ScreenAt(int x, int y) {
  // As last read (at the connection's opening and at every change of a
  // screen): no round trip for a window made on a display of one screen.
  for (const OtherScreen& o : Areas()) {
    const MonitorRect& a = o.area;
    if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) return o.screen;
  }
  return -1;
}

::Window RootOf(const WindowRecord* w) {
  return X11Of(w).screen >= 0 ? RootWindow(Connection(), X11Of(w).screen) : Root();
}

int XOffsetOf(const WindowRecord* w) {
  return X11Of(w).screen >= 0 ? DesktopOffsetOf(X11Of(w).screen) : 0;
}

}  // namespace kelvane::user::x11
