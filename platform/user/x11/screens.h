// Windows on the display's other X screens.
#pragma once

#include <X11/Xlib.h>

#include "platform/user/window_record.h"

namespace kelvane::user::x11 {

// The other screen whose desktop area holds the point, or -1 (ours).
int ScreenAt(int x, int y);
// A top-level window's root, and the desktop offset of its screen's x = 0:
// its X position is its position less that.
::Window RootOf(const WindowRecord* w);
int XOffsetOf(const WindowRecord* w);

}  // namespace kelvane::user::x11
