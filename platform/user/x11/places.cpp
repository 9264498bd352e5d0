// Top-most popups stay where the program put them. No window manager places
// an override-redirect window, so a change of its position, size, border or
// shape, or a cover unmapped, can only be another client's doing: each is
// undone by the next pass (at most one a frame, with the raising of covered
// windows), and the change itself is never taken as the window's new size.
#include "platform/user/x11/places.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <xcb/shape.h>

#include <algorithm>

#include "platform/user/window_record.h"
#include "platform/user/window_tree.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/screens.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

namespace {

// The Shape extension's first event code, 0 without it.
int ShapeEventBase() { return ExtensionEventBase(Extension::kShape); }

bool KeepsItsPlace(const WindowRecord* w) {
  return w && !w->child && X11Of(w).overrideRedirect && !w->destroying;
}

// A cover (a top-most window that takes no input) is mapped again when
// another client unmaps it; a window holding the grabs is not: that loss is
// its deactivation.
bool MappedAgainWhenUnmapped(const WindowRecord* w) {
  return (w->exStyle & WS_EX_NOACTIVATE) != 0;
}

}  // namespace

void WatchPlace(::Window xid) {
  const X11Window& part = X11Of(xid);
  if (part.child || !part.overrideRedirect || ShapeEventBase() == 0) return;
  xcb_shape_select_input(XGetXCBConnection(Connection()), static_cast<xcb_window_t>(xid), 1);
}

bool OnPlaceEvent(const XEvent& e) {
  int shape = ShapeEventBase();
  if (shape && e.type == shape + ShapeNotify) {
    const auto& s = reinterpret_cast<const XShapeEvent&>(e);
    WindowRecord* w = FindWindow(HwndOf(s.window));
    if (!KeepsItsPlace(w)) return false;
    if (s.shaped) X11Of(w).misplaced = X11().placePending = true;
    return true;
  }
  if (e.type == ConfigureNotify) {
    const XConfigureEvent& c = e.xconfigure;
    WindowRecord* w = FindWindow(HwndOf(c.window));
    if (!KeepsItsPlace(w) || c.window != XidOf(w->hwnd)) return false;
    // Our own requests come back as they were asked (MoveWindow has set the
    // record already); an older one of ours is harmlessly put right again.
    if (c.send_event) return true;
    if (c.x != w->x - XOffsetOf(w) || c.y != w->y || c.width != std::max(1, w->width) ||
        c.height != std::max(1, w->height) || c.border_width != 0)
      X11Of(w).misplaced = X11().placePending = true;
    return true;
  }
  if (e.type == UnmapNotify) {
    WindowRecord* w = FindWindow(HwndOf(e.xunmap.window));
    if (KeepsItsPlace(w) && w->visible && MappedAgainWhenUnmapped(w))
      X11Of(w).misplaced = X11().placePending = true;
    return false;  // the layer's own handling of the unmapping goes on
  }
  return false;
}

void RestorePlaces() {
  if (!X11().placePending) return;
  X11().placePending = false;
  Display* dpy = Connection();
  bool shapes = ShapeEventBase() != 0;
  ErrorTrap trap;
  for (WindowRecord* w : AllWindows()) {
    if (!KeepsItsPlace(w) || !X11Of(w).misplaced) continue;
    X11Of(w).misplaced = false;
    ::Window xid = XidOf(w->hwnd);
    XWindowChanges changes{};
    changes.x = w->x - XOffsetOf(w);
    changes.y = w->y;
    changes.width = std::max(1, w->width);
    changes.height = std::max(1, w->height);
    changes.border_width = 0;
    XConfigureWindow(dpy, xid, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &changes);
    if (shapes) {
      for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_CLIP, XCB_SHAPE_SK_INPUT})
        xcb_shape_mask(XGetXCBConnection(dpy), XCB_SHAPE_SO_SET, kind,
                       static_cast<xcb_window_t>(xid), 0, 0, XCB_NONE);
    }
    if (w->visible && !w->mapped && MappedAgainWhenUnmapped(w)) XMapRaised(dpy, xid);
  }
  trap.Errors();
}

}  // namespace kelvane::user::x11
