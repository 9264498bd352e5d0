// Keys: X's key events in Windows' virtual-key codes and characters.
#pragma once

#include <X11/Xlib.h>

#include "platform/win32.h"

namespace kelvane::user::x11 {

// The virtual-key code of an X key event, and its character (0: none).
UINT VirtualKeyOf(XKeyEvent* event, char* character);
// Reads the keyboard's map from the server now (once a connection), not at
// the first key: called while a round trip is waited for anyway (a window
// just mapped waits for its exposure), so that the first key costs none.
void LoadKeyboardMap();

}  // namespace kelvane::user::x11
