// The monitors' power state, apart from the Win32 types (the extension's
// header has a BOOL of its own).
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include "platform/user/x11/display.h"

namespace kelvane::user::x11 {

bool DisplayAsleep() {
  Display* dpy = Connection();
  // Xlib keeps the answer after the first question.
  int eventBase = 0, errorBase = 0;
  if (!DPMSQueryExtension(dpy, &eventBase, &errorBase)) return false;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (!DPMSInfo(dpy, &level, &enabled) || !enabled) return false;
  return level != DPMSModeOn;
}

}  // namespace kelvane::user::x11
