// A window's life in Win32's terms, over the backend: creation (WM_NCCREATE,
// WM_CREATE, then showing), showing and hiding (WM_SHOWWINDOW, the first
// WM_SIZE before the first paint), moving, and destruction in Windows'
// order (owned windows first; WM_DESTROY to the window, then to its
// children; WM_NCDESTROY to the children, last to the window).
#pragma once

#include "platform/user/window_record.h"

namespace kelvane::user {

// The destruction that DestroyWindow does; the native window is destroyed
// with it, unless the window system destroyed it already (the backend
// knows).
void DestroyWindowTree(WindowRecord* w);

}  // namespace kelvane::user
