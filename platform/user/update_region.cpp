/*
 * Tracks what part of a window needs painting as a single rectangle. Invalidate grows it to a
 * bounding box, Validate trims or empties it, and PaintRect clips it to the client area without
 * changing it. Clear leaves bounds as they were, so they mean something only while invalid is
 * true.
 */
#include "platform/user/update_region.h"

#include <algorithm>

namespace kelvane::user {

bool Intersect(RECT* out, const RECT& a, const RECT& b) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  return out->left < out->right && out->top < out->bottom;
}

void UpdateRegion::Invalidate(const RECT* rect, const RECT& area, bool eraseToo) {
  RECT r;
  if (!Intersect(&r, rect ? *rect : area, area)) return;
  if (invalid) {
    // The union also takes in the gap: rows 0..10 and 90..100 merge to 0..100.
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  } else {
    bounds = r;
    invalid = true;
  }
  if (eraseToo) erase = true;
}

void UpdateRegion::Validate(const RECT* rect) {
  if (!invalid) return;
  if (!rect) {
    Clear();
    return;
  }
  RECT& u = bounds;
  const RECT& v = *rect;
  bool coversX = v.left <= u.left && v.right >= u.right;
  bool coversY = v.top <= u.top && v.bottom >= u.bottom;
  // With the full width covered and bounds of rows 0..100, validating 0..30 leaves 30..100; a
  // middle strip such as 40..60 matches no branch and changes nothing.
  if (coversX && coversY) {
    Clear();
  } else if (coversX && v.top <= u.top && v.bottom > u.top) {
    u.top = v.bottom;
  } else if (coversX && v.bottom >= u.bottom && v.top < u.bottom) {
    u.bottom = v.top;
  } else if (coversY && v.left <= u.left && v.right > u.left) {
    u.left = v.right;
  } else if (coversY && v.right >= u.right && v.left < u.right) {
    u.right = v.left;
  }
}

RECT UpdateRegion::PaintRect(const RECT& client) const {
  RECT paint{0, 0, 0, 0};
  if (invalid) Intersect(&paint, bounds, client);
  return paint;
}

}  // namespace kelvane::user
