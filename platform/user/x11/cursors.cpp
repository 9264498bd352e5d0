// Cursors: the class cursor, SetCursor and ShowCursor applied to our windows,
// and the pointer's position.
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <xcb/xcb.h>

#include <cstdint>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"

// The cursors the layer knows: a shape of the X cursor font.
struct HICON__ {
  unsigned int shape;
};

namespace kelvane::user::x11 {

namespace {

HICON__ g_arrow{XC_left_ptr};

Cursor XCursorOf(HCURSOR cursor) {
  Layer& layer = GetLayer();
  Display* dpy = Connection();
  if (!cursor) {
    if (!layer.blankCursor) {
      // An empty 1 x 1 cursor, made with the protocol's own requests: Xlib's
      // bitmap and cursor calls first ask the display (two round trips)
      // whether a themed cursor could stand in for the bitmap.
      xcb_connection_t* c = XGetXCBConnection(dpy);
      xcb_pixmap_t empty = xcb_generate_id(c);
      xcb_create_pixmap(c, 1, empty, static_cast<xcb_window_t>(Root()), 1, 1);
      xcb_gcontext_t gc = xcb_generate_id(c);
      const std::uint32_t zero = 0;
      xcb_create_gc(c, gc, empty, XCB_GC_FOREGROUND, &zero);
      const xcb_rectangle_t all{0, 0, 1, 1};
      xcb_poly_fill_rectangle(c, empty, gc, 1, &all);
      xcb_free_gc(c, gc);
      xcb_cursor_t blank = xcb_generate_id(c);
      xcb_create_cursor(c, blank, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
      xcb_free_pixmap(c, empty);
      layer.blankCursor = blank;
    }
    return layer.blankCursor;
  }
  if (!layer.arrowCursor) layer.arrowCursor = XCreateFontCursor(dpy, g_arrow.shape);
  return layer.arrowCursor;
}

}  // namespace

void ApplyCursors() {
  Layer& layer = GetLayer();
  Display* dpy = OpenConnection();
  if (!dpy) return;
  for (WindowRecord* w : AllWindows()) {
    if (layer.cursorCount < 0) {
      XDefineCursor(dpy, w->backend->xid, XCursorOf(nullptr));
    } else if (layer.cursorSet) {
      XDefineCursor(dpy, w->backend->xid, XCursorOf(layer.cursor));
    } else if (w->cls->cursor) {
      XDefineCursor(dpy, w->backend->xid, XCursorOf(w->cls->cursor));
    } else {
      XUndefineCursor(dpy, w->backend->xid);
    }
  }
}

void DefineInitialCursor(WindowRecord* w) {
  Layer& layer = GetLayer();
  Display* dpy = Connection();
  if (layer.cursorCount < 0)
    XDefineCursor(dpy, w->backend->xid, XCursorOf(nullptr));
  else if (layer.cursorSet)
    XDefineCursor(dpy, w->backend->xid, XCursorOf(layer.cursor));
  else if (w->cls->cursor)
    XDefineCursor(dpy, w->backend->xid, XCursorOf(w->cls->cursor));
}

void ReleaseCursors() {
  Layer& layer = GetLayer();
  if (Display* dpy = OpenConnection()) {
    if (layer.blankCursor) XFreeCursor(dpy, layer.blankCursor);
    if (layer.arrowCursor) XFreeCursor(dpy, layer.arrowCursor);
  }
  layer.blankCursor = 0;
  layer.arrowCursor = 0;
}

}  // namespace kelvane::user::x11

using namespace kelvane::user;
using namespace kelvane::user::x11;

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  // Only the system's arrow; the programs have no cursor resources.
  if (hInstance || lpCursorName != IDC_ARROW) return nullptr;
  return &g_arrow;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  Layer& layer = GetLayer();
  HCURSOR previous = layer.cursorSet ? layer.cursor : nullptr;
  bool changed = !layer.cursorSet || layer.cursor != hCursor;
  layer.cursorSet = true;
  layer.cursor = hCursor;
  if (changed) ApplyCursors();
  return previous;
}

int WINAPI ShowCursor(BOOL bShow) {
  Layer& layer = GetLayer();
  int before = layer.cursorCount;
  layer.cursorCount += bShow ? 1 : -1;
  if ((before < 0) != (layer.cursorCount < 0)) ApplyCursors();
  return layer.cursorCount;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  Display* dpy = Connection();
  ::Window root, child;
  int rootX = 0, rootY = 0, x, y;
  unsigned int mask;
  // On another screen of the display too, the root it is on and the place
  // there come back: in desktop coordinates (screens.cpp).
  root = 0;
  XQueryPointer(dpy, Root(), &root, &child, &rootX, &rootY, &x, &y, &mask);
  if (ScreenOfRoot(root) < 0) {
    *lpPoint = GetLayer().lastPointer;
    return TRUE;
  }
  *lpPoint = POINT{rootX + DesktopOffsetOf(ScreenOfRoot(root)), rootY};
  return TRUE;
}
