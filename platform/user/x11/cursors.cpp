// The cursors our windows show, made on the server (the arrow of the cursor
// theme, or of the cursor font; an empty one), and the pointer's position.
#include "platform/user/x11/cursors.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/user/layer_state.h"
#include "platform/user/window_record.h"
#include "platform/user/window_tree.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

namespace {

// A setting of the cursor theme: the environment's, else the X resource's.
const char* CursorSetting(Display* dpy, const char* variable, const char* resource) {
  const char* value = std::getenv(variable);
  if (value && *value) return value;
  value = XGetDefault(dpy, "Xcursor", resource);
  return value && *value ? value : nullptr;
}

// The cursor size the desktop asks for, in pixels: XCURSOR_SIZE or
// Xcursor.size, else a 16-point cursor at Xft.dpi, else the screen's height
// over 48.
int CursorSize(Display* dpy) {
  if (const char* size = CursorSetting(dpy, "XCURSOR_SIZE", "size"))
    if (int pixels = std::atoi(size); pixels > 0) return pixels;
  if (const char* dpi = XGetDefault(dpy, "Xft", "dpi"))
    if (int value = std::atoi(dpi); value > 0) return value * 16 / 72;
  return DisplayHeight(dpy, ScreenNumber()) / 48;
}

// Whether a boolean setting says no ("f", "0", "n", "off").
bool SaysNo(const char* value) {
  if (!value) return false;
  const char c = value[0];
  return c == 'f' || c == 'F' || c == '0' || c == 'n' || c == 'N' ||
         ((c == 'o' || c == 'O') && (value[1] == 'f' || value[1] == 'F'));
}

// The cursor theme's arrow (the desktop's XCURSOR_THEME or Xcursor.theme,
// at its size), made of a RENDER picture with the protocol's requests: no
// round trip, where Xlib and its cursor library would first ask the server
// about RENDER and XFIXES four times. 0 when the server cannot show such a
// cursor, Xcursor's core setting turns them off, or no theme has the arrow.
Cursor ThemedArrow(Display* dpy, unsigned int shape) {
  const unsigned int format = ArgbCursorFormat();
  if (!format || SaysNo(CursorSetting(dpy, "XCURSOR_CORE", "core"))) return 0;
  XcursorImage* image =
      XcursorShapeLoadImage(shape, CursorSetting(dpy, "XCURSOR_THEME", "theme"), CursorSize(dpy));
  if (!image) return 0;
  if (image->width == 0 || image->height == 0 || image->width > 0x7FFF ||
      image->height > 0x7FFF) {
    XcursorImageDestroy(image);
    return 0;
  }
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const std::uint16_t w = static_cast<std::uint16_t>(image->width);
  const std::uint16_t h = static_cast<std::uint16_t>(image->height);
  // Premultiplied ARGB words, in the server's byte order.
  std::vector<std::uint32_t> pixels(image->pixels, image->pixels + std::size_t{w} * h);
  const std::uint32_t probe = 1;
  const bool hostLsb = *reinterpret_cast<const unsigned char*>(&probe) == 1;
  if ((ImageByteOrder(dpy) == LSBFirst) != hostLsb)
    for (std::uint32_t& p : pixels)
      p = (p >> 24) | ((p >> 8) & 0xFF00u) | ((p << 8) & 0xFF0000u) | (p << 24);
  xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 32, pixmap, static_cast<xcb_window_t>(Root()), w, h);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, h, 0, 0, 0, 32,
                static_cast<std::uint32_t>(pixels.size() * 4),
                reinterpret_cast<const std::uint8_t*>(pixels.data()));
  xcb_render_picture_t picture = xcb_generate_id(c);
  xcb_render_create_picture(c, picture, pixmap, format, 0, nullptr);
  xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_render_create_cursor(c, cursor, picture,
                           static_cast<std::uint16_t>(std::min(image->xhot, image->width - 1)),
                           static_cast<std::uint16_t>(std::min(image->yhot, image->height - 1)));
  xcb_render_free_picture(c, picture);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pixmap);
  XcursorImageDestroy(image);
  return cursor;
}

// A shape of the X cursor font, black on white, as XCreateFontCursor makes
// it when there is no theme: the theme's own where there is one.
Cursor FontCursor(Display* dpy, unsigned int shape) {
  if (Cursor themed = ThemedArrow(dpy, shape)) return themed;
  xcb_connection_t* c = XGetXCBConnection(dpy);
  static constexpr char kFont[] = "cursor";
  xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, static_cast<std::uint16_t>(std::strlen(kFont)), kFont);
  xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_glyph_cursor(c, cursor, font, font, static_cast<std::uint16_t>(shape),
                          static_cast<std::uint16_t>(shape + 1), 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  xcb_close_font(c, font);
  return cursor;
}

Cursor XCursorOf(bool arrow) {
  Display* dpy = Connection();
  if (!arrow) {
    if (!X11().blankCursor) {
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
      X11().blankCursor = blank;
    }
    return X11().blankCursor;
  }
  if (!X11().arrowCursor) X11().arrowCursor = FontCursor(dpy, XC_left_ptr);
  return X11().arrowCursor;
}

}  // namespace

void DefineCursor(::Window xid, backend::CursorShape shape) {
  if (shape == backend::CursorShape::kInherited)
    XUndefineCursor(Connection(), xid);
  else
    XDefineCursor(Connection(), xid, XCursorOf(shape == backend::CursorShape::kArrow));
}

void ReleaseCursors() {
  if (Display* dpy = ConnectionIfOpen()) {
    if (X11().blankCursor) XFreeCursor(dpy, X11().blankCursor);
    if (X11().arrowCursor) XFreeCursor(dpy, X11().arrowCursor);
  }
  X11().blankCursor = 0;
  X11().arrowCursor = 0;
}

}  // namespace kelvane::user::x11

using namespace kelvane::user;
using namespace kelvane::user::x11;

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  // Elsewhere the pointer is known only from the events of our windows:
  // FALSE until the first of them.
  if (!LayerOnX11()) {
    *lpPoint = GetLayer().lastPointer;
    return GetLayer().pointerKnown ? TRUE : FALSE;
  }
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
