/*
 * Turns a new client size into repainting and WM_SIZE. ApplyNewSize sends the message last,
 * because its handler may destroy the window.
 */
#include "platform/user/window_sizes.h"

#include "platform/user/window_tree.h"

namespace kelvane::user {

void Invalidate(WindowRecord* w, const RECT* rect, bool erase) {
  w->update.Invalidate(rect, RECT{0, 0, w->width, w->height}, erase);
}

void SendSizeIfChanged(WindowRecord* w, bool force) {
  // Before the forced first WM_SIZE, a resize is only stored; the first showing reports the final
  // size.
  if (!w->sizeSent && !force) return;
  int type = w->iconified ? SIZE_MINIMIZED : SIZE_RESTORED;
  RECT r = ClientRect(w);
  if (!force && type == w->sentType && r.right == w->sentWidth && r.bottom == w->sentHeight)
    return;
  // Stored before sending, so a resize from inside the handler compares with this size. Minimizing
  // a 300 x 200 window sends 0 x 0, restoring it 300 x 200.
  w->sizeSent = true;
  w->sentType = type;
  w->sentWidth = r.right;
  w->sentHeight = r.bottom;
  Send(w->hwnd, WM_SIZE, static_cast<WPARAM>(type), MAKELPARAM(r.right, r.bottom));
}

void ApplyNewSize(WindowRecord* w, int width, int height) {
  if (width == w->width && height == w->height) return;
  bool widthChanged = width != w->width;
  bool heightChanged = height != w->height;
  w->width = width;
  w->height = height;
  UINT style = w->cls->style;
  // CS_HREDRAW / CS_VREDRAW: a change in that direction repaints everything;
  // otherwise only the newly uncovered part is exposed by the server.
  if ((widthChanged && (style & CS_HREDRAW)) || (heightChanged && (style & CS_VREDRAW)))
    Invalidate(w, nullptr, true);
  SendSizeIfChanged(w, false);
}

}  // namespace kelvane::user
