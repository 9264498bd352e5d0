// LoadCursorA, SetCursor and ShowCursor: the cursor each window shows, told
// to the window system when it changes.
#include "platform/user/cursors.h"

#include "platform/user/layer_state.h"
#include "platform/user/window_tree.h"

// The cursors the layer knows: the system's arrow.
struct HICON__ {
  int id;
};

namespace kelvane::user {

namespace {

HICON__ g_arrow{1};

void ApplyCursors() {
  for (WindowRecord* w : AllWindows()) WindowSystem().SetCursor(NativeOf(w->hwnd), CursorShapeOf(w));
}

}  // namespace

backend::CursorShape CursorShapeOf(const WindowRecord* w) {
  const LayerState& layer = GetLayer();
  if (layer.cursorCount < 0) return backend::CursorShape::kHidden;
  if (layer.cursorSet)
    return layer.cursor ? backend::CursorShape::kArrow : backend::CursorShape::kHidden;
  return w->cls->cursor ? backend::CursorShape::kArrow : backend::CursorShape::kInherited;
}

}  // namespace kelvane::user

using namespace kelvane::user;

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  // Only the system's arrow; the programs have no cursor resources.
  if (hInstance || lpCursorName != IDC_ARROW) return nullptr;
  return &g_arrow;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
  LayerState& layer = GetLayer();
  HCURSOR previous = layer.cursorSet ? layer.cursor : nullptr;
  bool changed = !layer.cursorSet || layer.cursor != hCursor;
  layer.cursorSet = true;
  layer.cursor = hCursor;
  if (changed) ApplyCursors();
  return previous;
}

int WINAPI ShowCursor(BOOL bShow) {
  LayerState& layer = GetLayer();
  int before = layer.cursorCount;
  layer.cursorCount += bShow ? 1 : -1;
  if ((before < 0) != (layer.cursorCount < 0)) ApplyCursors();
  return layer.cursorCount;
}
