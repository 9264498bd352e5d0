// Closing the layer for a test that starts afresh: every DC, window, class,
// queued message and cursor let go, then the connection.
#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/win32_extras.h"

namespace kelvane::user {

using namespace x11;

void CloseWindowLayer() {
  Layer& layer = GetLayer();
  layer.selectionOwner = 0;  // goes with the connection
  for (auto& [dc, surface] : layer.dcs) DeleteDC(dc);
  layer.dcs.clear();
  for (auto& [xid, w] : layer.windows)
    if (w->ownDC) DeleteDC(w->ownDC);
  layer.windows.clear();
  layer.graveyard.clear();
  layer.creationOrder.clear();
  layer.watchedParents.clear();
  layer.classes.clear();
  layer.queue.Clear();
  layer.activeWindow = nullptr;
  layer.pointerWindow = nullptr;
  layer.cursorSet = false;
  layer.cursor = nullptr;
  layer.cursorCount = 0;
  layer.raisePending = layer.placePending = false;
  ReleaseCursors();
  ForgetMessageBoxClass();
  ReleaseSurfaceGc();
  CloseConnection();
}

}  // namespace kelvane::user
