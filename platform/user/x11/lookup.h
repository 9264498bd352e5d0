// Questions about windows that may be another client's: whether an id is a
// window, and its size and screen.
#pragma once

#include <X11/Xlib.h>

namespace kelvane::user::x11 {

// Checks a foreign window id on the server; its size and screen when it is a
// window.
bool QueryForeignWindow(::Window xid, int* width, int* height, int* screen = nullptr);
// A foreign window's screen: known without asking for the last window
// QueryForeignWindow found; false when it is no window (as far as is known:
// a window made in it is checked).
bool ForeignWindowScreen(::Window xid, int* screen);

}  // namespace kelvane::user::x11
