// The one object that holds the window layer's state, the backend and its
// part included: made at the first call, let go by CloseWindowLayer, so a
// test that calls it starts afresh.
#include "platform/user/layer_state.h"

#include <memory>

#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

std::unique_ptr<LayerState>& Holder() {
  static std::unique_ptr<LayerState> holder;
  return holder;
}

}  // namespace

LayerState& GetLayer() {
  std::unique_ptr<LayerState>& holder = Holder();
  if (!holder) {
    holder = std::make_unique<LayerState>();
    holder->backend = MakeBackend();
  }
  return *holder;
}

// Windows and DCs go before the backend they were made with.
LayerState::~LayerState() {
  dcs.clear();
  windows.clear();
  graveyard.clear();
}

// What holds something on the window system is let go while the connection
// is still open (DCs, windows), then the connection, then the state itself.
void CloseWindowLayer() {
  if (!Holder()) return;
  LayerState& layer = GetLayer();
  for (auto& [dc, surface] : layer.dcs) DeleteDC(dc);
  layer.dcs.clear();
  for (auto& [hwnd, w] : layer.windows)
    if (w->ownDC) DeleteDC(w->ownDC);
  layer.windows.clear();
  layer.graveyard.clear();
  layer.backend->Disconnect();
  Holder().reset();
}

}  // namespace kelvane::user
