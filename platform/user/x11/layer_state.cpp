// The one object that holds the window layer's state, the shared part and the
// X11 backend's, made at the first call and let go by CloseWindowLayer: a
// test that calls it starts afresh.
#include <memory>

#include "platform/user/layer_state.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/connection_state.h"
#include "platform/user/x11/layer.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user_debug.h"

namespace kelvane::user {

namespace {

struct WindowLayer {
  LayerState layer;
  x11::X11State x11;
};

std::unique_ptr<WindowLayer>& Holder() {
  static std::unique_ptr<WindowLayer> holder;
  return holder;
}

WindowLayer& State() {
  std::unique_ptr<WindowLayer>& holder = Holder();
  if (!holder) holder = std::make_unique<WindowLayer>();
  return *holder;
}

}  // namespace

LayerState& GetLayer() { return State().layer; }

namespace x11 {
X11State& X11() { return State().x11; }
ConnectionParts& X11Connection() { return State().x11.server; }
}  // namespace x11

// What holds something on the server is let go while the connection is
// still open (DCs, windows, cursors, the message box's class, the GC), then
// the connection, then the state itself.
void CloseWindowLayer() {
  if (!Holder()) return;
  LayerState& layer = GetLayer();
  x11::X11State& x = x11::X11();
  for (auto& [dc, surface] : x.dcs) DeleteDC(dc);
  x.dcs.clear();
  for (auto& [hwnd, w] : layer.windows)
    if (w->ownDC) DeleteDC(w->ownDC);
  layer.windows.clear();
  layer.graveyard.clear();
  x11::ReleaseCursors();
  x11::ForgetMessageBoxClass();
  x11::ReleaseSurfaceGc();
  x11::CloseConnection();
  Holder().reset();
}

}  // namespace kelvane::user
