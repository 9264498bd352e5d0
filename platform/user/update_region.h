// A window's update region without any window system: kept as its bounding
// rectangle, with the flag that asks for the background to be erased first.
// InvalidateRect adds to it, ValidateRect takes from it, BeginPaint hands out
// the part inside the client area and empties it.
#pragma once

#include "platform/win32.h"

namespace kelvane::user {

// The intersection of `a` and `b` into `out` (its sides as they come out,
// even when it is empty); whether it is not empty.
bool Intersect(RECT* out, const RECT& a, const RECT& b);

struct UpdateRegion {
  bool invalid = false;  // anything to paint
  RECT bounds{};         // while invalid: the bounding rectangle
  bool erase = false;    // WM_ERASEBKGND comes before the paint

  // Adds `rect` (nullptr: all of `area`), clipped to `area`; nothing when
  // they do not overlap. `erase` stays set until the region is emptied.
  void Invalidate(const RECT* rect, const RECT& area, bool erase);
  // Takes `rect` away (nullptr: all of it). As one rectangle is kept, the
  // region shrinks only where `rect` covers a whole side of it, and goes when
  // `rect` covers it.
  void Validate(const RECT* rect);
  // What BeginPaint paints: the region inside `client`; {0, 0, 0, 0} when
  // there is nothing to paint.
  RECT PaintRect(const RECT& client) const;
  // Nothing to paint, nothing to erase.
  void Clear() {
    invalid = false;
    erase = false;
  }
};

}  // namespace kelvane::user
