// The monitors' power state, apart from the Win32 types (the extension's
// header has a BOOL of its own).
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/dpms.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>

#include "platform/user/x11/display.h"

namespace kelvane::user::x11 {

namespace {

// The question asked of the connection `display`, and the last answer.
struct PowerState {
  Display* display = nullptr;
  bool checked = false;    // whether the extension is known to be there or not
  bool extension = false;
  bool asked = false;
  unsigned int question = 0;  // its sequence number
  bool asleep = false;
};
PowerState g_power;

}  // namespace

bool DisplayAsleep() {
  Display* dpy = Connection();
  if (g_power.display != dpy) g_power = PowerState{dpy};
  xcb_connection_t* c = XGetXCBConnection(dpy);
  if (!g_power.checked) {
    // Asked for as the connection opened: the answer is in by now.
    const xcb_query_extension_reply_t* e = xcb_get_extension_data(c, &xcb_dpms_id);
    g_power.extension = e && e->present;
    g_power.checked = true;
  }
  if (!g_power.extension) return false;
  // The answer to the question of the last call, if it has come; a frame
  // never waits for it.
  if (g_power.asked) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c, g_power.question, &reply, &error)) {
      g_power.asked = false;
      if (reply) {
        auto* info = static_cast<xcb_dpms_info_reply_t*>(reply);
        // Power management disabled: always on.
        g_power.asleep = info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
      }
      std::free(reply);
      std::free(error);
    }
  }
  // The next call's answer.
  if (!g_power.asked) {
    g_power.question = xcb_dpms_info(c).sequence;
    g_power.asked = true;
    xcb_flush(c);
  }
  return g_power.asleep;
}

}  // namespace kelvane::user::x11
