// The cursors of our windows.
#pragma once

#include <X11/Xlib.h>

namespace kelvane::user::x11 {

// Defines on every window of ours the cursor SetCursor, ShowCursor and the
// class say.
void ApplyCursors();
// The arrow, or no cursor at all, on the window `xid`.
void DefineCursor(::Window xid, bool arrow);
// Frees the cursors made (the connection is about to close).
void ReleaseCursors();

}  // namespace kelvane::user::x11
