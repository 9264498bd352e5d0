// What the window manager reads off a window.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "platform/user/backend.h"

namespace kelvane::user::x11 {

// Hints, class, machine, pid, icon, protocols, type, decorations and state
// of a new top-level window (an override-redirect one: read by no window
// manager, but by other clients).
void SetTopLevelProperties(::Window xid, const backend::WindowRequest& want, bool overrideRedirect);
// Its title (UTF-8): WM_NAME and WM_ICON_NAME, _NET_WM_NAME and
// _NET_WM_ICON_NAME.
void SetTitleProperties(::Window xid, std::string utf8);

}  // namespace kelvane::user::x11
