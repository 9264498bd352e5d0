// What a burst of events left, given back.
#pragma once

#include <X11/Xlib.h>

namespace kelvane::user::x11 {

// After a burst of events has been handled and Xlib's queue is empty: gives
// back the blocks Xlib keeps for queued events, and the heap's free memory.
void ReleaseEventMemory(Display* dpy);
// Events handled in one pass beyond which their memory is given back.
inline constexpr int kEventBurst = 4096;

}  // namespace kelvane::user::x11
