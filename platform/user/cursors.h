// The cursor Win32's calls give a window: hidden while ShowCursor's count is
// below zero, else SetCursor's once it has been called, else the class's.
#pragma once

#include "platform/user/backend.h"
#include "platform/user/window_record.h"

namespace kelvane::user {

backend::CursorShape CursorShapeOf(const WindowRecord* w);

}  // namespace kelvane::user
