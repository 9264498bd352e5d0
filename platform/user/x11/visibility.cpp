// Frames nobody can see: what the layer knows of whether a window of ours
// shows at all, and the timer ticks it drops while one does not. A window
// covered whole by others shows none of its pixels (the server keeps none of
// a covered window's contents), a window inside another program's window
// shows nothing while that window or an ancestor is unmapped, and nothing
// shows while the monitor sleeps.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/win32_extras.h"

namespace kelvane::user::x11 {

namespace {

// A window inside another program's window whose host, or one of the host's
// ancestors, is unmapped: nothing of ours hears of that but by asking. The
// question goes out with one tick and its answer is read at a later one, so
// that no tick waits for the server. A host destroyed meanwhile takes our
// window with it: the question then fails and the window counts as shown,
// on its way out.
bool HostUnmapped(WindowRecord* w) {
  xcb_connection_t* c = XGetXCBConnection(Connection());
  BackendWindow& b = *w->backend;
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
    b.hostQuestion = xcb_get_window_attributes(c, static_cast<xcb_window_t>(b.xid)).sequence;
    b.hostAsked = true;
    xcb_flush(c);
  }
  return b.hostUnmapped;
}

}  // namespace

void OnVisibilityChange(WindowRecord* w, int state) {
  // Uncovered again: the exposure that follows brings the paint at once.
  w->obscured = state == VisibilityFullyObscured;
}

void DropTicksOutOfSight() {
  Layer& layer = GetLayer();
  int asleep = -1;  // asked once per pass, only when a tick needs the answer
  for (WindowRecord* w : AllWindows()) {
    bool inHost = w->child && w->foreignParent;
    if ((!inHost && !w->ticksNeedDisplayOn) || !w->mapped || w->destroying) continue;
    if (!layer.queue.HasPendingTick(w->hwnd)) continue;
    bool unseen = false;
    if (inHost) unseen = w->obscured || HostUnmapped(w);
    if (!unseen && w->ticksNeedDisplayOn) {
      if (asleep < 0) asleep = DisplayAsleep() ? 1 : 0;
      unseen = asleep == 1;
    }
    if (unseen) layer.queue.DropPendingTicks(w->hwnd);
  }
}

}  // namespace kelvane::user::x11

namespace kelvane::user {

void DropTicksWhileDisplayAsleep(HWND hwnd) {
  if (WindowRecord* w = FindWindow(hwnd)) w->ticksNeedDisplayOn = true;
}

}  // namespace kelvane::user
