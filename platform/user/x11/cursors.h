// The cursors of our windows.
#pragma once

#include <X11/Xlib.h>

#include "platform/user/backend.h"

#undef CursorShape  // Xlib's (backend.h)

namespace kelvane::user::x11 {

// The cursor of the window `xid`.
void DefineCursor(::Window xid, backend::CursorShape shape);
// Frees the cursors made (the connection is about to close).
void ReleaseCursors();

}  // namespace kelvane::user::x11
