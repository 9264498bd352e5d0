// The one object that holds the window layer's state, the backend and its
// part included: made at the first call, let go by CloseWindowLayer, so a
// test that calls it starts afresh.
#include "platform/user/layer_state.h"

#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

// Kept until the process ends unless CloseWindowLayer lets it go: a program
// that simply exits leaves its connection to the system, as it always may,
// and no destructor runs at exit against objects other files have already
// destroyed by then.
LayerState*& Holder() {
  static LayerState* holder = nullptr;
  return holder;
}

}  // namespace

LayerState& GetLayer() {
  LayerState*& holder = Holder();
  if (!holder) {
    holder = new LayerState();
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
  delete Holder();
  Holder() = nullptr;
}

}  // namespace kelvane::user
