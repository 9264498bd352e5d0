// Frames nobody can see: what the layer knows of whether a window of ours
// shows at all, and the timer ticks it drops while one does not. A window
// covered whole by others shows none of its pixels (the server keeps none of
// a covered window's contents), a window inside another program's window
// shows nothing while that window or an ancestor is unmapped, and nothing
// shows while the monitor sleeps.
#include <X11/Xlib.h>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/user_debug.h"

namespace kelvane::user::x11 {

namespace {

// A window inside another program's window whose host, or one of the host's
// ancestors, is unmapped: nothing of ours hears of that but by asking. A host
// destroyed meanwhile takes our window with it: the request then fails (the
// error is dropped) and the window counts as shown, on its way out.
bool HostUnmapped(const WindowRecord* w) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(Connection(), w->xid, &attrs) && attrs.map_state != IsViewable;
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
  if (x11::WindowRecord* w = x11::FindWindow(hwnd)) w->ticksNeedDisplayOn = true;
}

}  // namespace kelvane::user
