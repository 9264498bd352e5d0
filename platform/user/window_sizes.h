// A window's client size and what Win32 makes of its changes: WM_SIZE only
// on a change (and always at the first showing, before the first paint),
// CS_HREDRAW and CS_VREDRAW repainting all of it; and the update region
// grown by invalidation.
#pragma once

#include "platform/user/window_record.h"
#include "platform/win32.h"

namespace kelvane::user {

// Adds to the update region (NULL: all of the client area, whatever the
// minimized state: what is invalidated while minimized is painted once the
// window is restored).
void Invalidate(WindowRecord* w, const RECT* rect, bool erase);

// Sends WM_SIZE when the client size (or the minimized state) differs from the
// last one sent, or always when `force`.
void SendSizeIfChanged(WindowRecord* w, bool force);
// The new client size, from the window system or from following a foreign
// parent: repaints all of it where the class says so for that direction,
// then WM_SIZE.
void ApplyNewSize(WindowRecord* w, int width, int height);

}  // namespace kelvane::user
