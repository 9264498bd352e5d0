// Keys and the mouse in Win32's terms: the window system's input events
// turned into queued input messages (WM_KEYDOWN and WM_SYSKEYDOWN with their
// repeat, scan code, Alt and transition bits; the button messages with the
// keys held and CS_DBLCLKS's double clicks; WM_MOUSEMOVE), WM_SETCURSOR
// before the pointer's messages, and nothing for a window a modal box is
// open over.
#pragma once

#include "platform/user/backend.h"
#include "platform/user/window_record.h"

namespace kelvane::user {

// A double click: the second press of the same button within this long and
// this near the first.
inline constexpr unsigned long kDoubleClickMs = 500;
inline constexpr int kDoubleClickDistance = 4;

// kKeyDown, kKeyUp, kButtonDown, kButtonUp, kMotion, kEnter, kLeave for `w`.
void DeliverInput(const backend::Event& event, WindowRecord* w);

}  // namespace kelvane::user
