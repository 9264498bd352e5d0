// What the window system's events mean in Win32's terms: the neutral events
// of backend.h turned into the records' state and the messages Windows sends
// (exposure into the update region, sizes into WM_SIZE, the close box into
// WM_CLOSE, a destroyed window's destruction, a display change into
// WM_DISPLAYCHANGE); activation; and which timer ticks are dropped because
// nobody could see what they would draw.
#pragma once

#include "platform/user/backend.h"
#include "platform/win32.h"

namespace kelvane::user {

void DeliverEvent(const backend::Event& event);
// After each wait for the window system's events: the activation lost in it,
// unless the focus only moved between our own windows.
void SettleFocus();

// Activation: the top-level window that now has the focus (or NULL), with
// WM_ACTIVATEAPP and WM_ACTIVATE as the change requires.
void SetActiveWindow(HWND hwnd);

// Before the queue hands out a timer tick: the ticks dropped of windows
// nobody can see. A window inside another program's window while it is
// covered whole or the host (or an ancestor) is hidden, a top-level window
// the window system wants no frame of (backend FrameWanted), and a window
// that asked for it (DropTicksWhileDisplayAsleep) while the monitors sleep.
void DropTicksOutOfSight();

}  // namespace kelvane::user
