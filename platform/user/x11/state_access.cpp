// The X11 backend's state, reached from its parts: it is the backend's own,
// made and let go with the layer's state (platform/user/layer_state.cpp).
#include "platform/user/layer_state.h"
#include "platform/user/x11/connection_state.h"
#include "platform/user/x11/x11_backend.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

X11State& X11() { return static_cast<X11Backend&>(WindowSystem()).state(); }
ConnectionParts& X11Connection() { return X11().server; }
X11Window& X11Of(::Window xid) { return X11().windows[xid]; }

void Deliver(const backend::Event& event) {
  if (const auto* deliver = X11().deliver) (*deliver)(event);
}

}  // namespace kelvane::user::x11
