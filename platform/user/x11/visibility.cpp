// Whether a window inside another program's window is viewable: the
// backend's answer to HostHidden (the layer drops the ticks of a window
// nobody can see: platform/user/window_events.h).
#include "platform/user/x11/visibility.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>

#include "platform/user/x11/display.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

// A window inside another program's window whose host, or one of the host's
// ancestors, is unmapped: nothing of ours hears of that but by asking. The
// question goes out with one tick and its answer is read at a later one, so
// that no tick waits for the server. A host destroyed meanwhile takes our
// window with it: the question then fails and the window counts as shown,
// on its way out.

bool HostUnmapped(::Window xid, X11Window& b) {
  xcb_connection_t* c = XGetXCBConnection(Connection());
  if (b.hostAsked) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c, b.hostQuestion, &reply, &error)) {
      b.hostAsked = false;
      auto* attrs = static_cast<xcb_get_window_attributes_reply_t*>(reply);
      b.hostUnmapped = attrs && attrs->map_state != XCB_MAP_STATE_VIEWABLE;
      std::free(reply);
      std::free(error);
    }
  }
  if (!b.hostAsked) {
    b.hostQuestion = xcb_get_window_attributes(c, static_cast<xcb_window_t>(xid)).sequence;
    b.hostAsked = true;
    xcb_flush(c);
  }
  return b.hostUnmapped;
}

}  // namespace kelvane::user::x11
