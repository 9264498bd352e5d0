/*
 * Derives a window's client rectangle from its record alone.
 */
#include "platform/user/window_record.h"

namespace kelvane::user {

RECT ClientRect(const WindowRecord* w) {
  if (w->iconified) return RECT{0, 0, 0, 0};
  return RECT{0, 0, w->width, w->height};
}

}  // namespace kelvane::user
