// The windows of the layer as a tree: children in their parent, owned
// windows beside their owner, every window in creation order; the questions
// answered from the records alone; calling a window's procedure and
// queueing a message for it.
#pragma once

#include <vector>

#include "platform/user/window_record.h"
#include "platform/win32.h"

namespace kelvane::user {

// Our live windows in creation order.
std::vector<WindowRecord*> AllWindows();

// Whether WM_PAINT may be generated for it: shown, mapped and exposed since,
// neither iconified nor covered whole, and so are its parents of ours.
bool CanPaint(const WindowRecord* w);
// Its top-level ancestor among our windows (itself when it is one).
WindowRecord* TopLevelOf(WindowRecord* w);
// Whether it takes input now: not being destroyed, and neither it nor a
// parent of ours owns an open modal box.
bool InputAllowed(const WindowRecord* w);

// Calls the window procedure (SendMessageA to our window).
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kelvane::user
