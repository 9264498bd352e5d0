// The monitors' power state, apart from the Win32 types (the extension's
// header has a BOOL of its own).
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/dpms.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>

#include "platform/user/x11/display.h"
#include "platform/user/x11/connection_state.h"

namespace kelvane::user::x11 {

bool DisplayAsleep() {
  Display* dpy = Connection();
  if (X11Connection().power.display != dpy) X11Connection().power = PowerState{dpy};
  xcb_connection_t* c = XGetXCBConnection(dpy);
  if (!X11Connection().power.checked) {
    // Asked for as the connection opened: the answer is in by now.
    const xcb_query_extension_reply_t* e = xcb_get_extension_data(c, &xcb_dpms_id);
    X11Connection().power.extension = e && e->present;
    X11Connection().power.checked = true;
  }
  if (!X11Connection().power.extension) return false;
  // The answer to the question of the last call, if it has come; a frame
  // never waits for it.
  if (X11Connection().power.asked) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c, X11Connection().power.question, &reply, &error)) {
      X11Connection().power.asked = false;
      if (reply) {
        auto* info = static_cast<xcb_dpms_info_reply_t*>(reply);
        // Power management disabled: always on.
        X11Connection().power.asleep = info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
      }
      std::free(reply);
      std::free(error);
    }
  }
  // The next call's answer.
  if (!X11Connection().power.asked) {
    X11Connection().power.question = xcb_dpms_info(c).sequence;
    X11Connection().power.asked = true;
    xcb_flush(c);
  }
  return X11Connection().power.asleep;
}

}  // namespace kelvane::user::x11
