// Whether a window inside another program's window can be seen.
#pragma once

#include <X11/Xlib.h>

#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

// Whether the host of our window `xid` (or one of its ancestors) was
// unmapped at the last answer; asks again, the answer read at a later call.
bool HostUnmapped(::Window xid, X11Window& part);

}  // namespace kelvane::user::x11
