// The X11 backend's part of the layer's state: the connection's part
// (connection_state.h), the DCs handed out, the places and grabs of top-most popups,
// the focus to give back, the caches of the pixel path, the keys held down.
// One X11State lives beside the layer's LayerState in one object, made at the
// first call and let go, with the connection, by CloseWindowLayer
// (layer_state.cpp). What belongs to the process rather than to a connection
// stays outside it: the termination signals' handlers (signals.cpp), the
// program's icon (properties.cpp), the count of shared-memory puts (shm.cpp)
// and the handlers registered with atexit.
#pragma once

#include <X11/Xlib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/window_surface.h"
#include "platform/user/backend.h"
#include "platform/user/wall_clock.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/connection_state.h"
#include "platform/user/x11/x11_window.h"
#include "platform/win32.h"

namespace kelvane::user::x11 {

// surface.cpp: the GC the pixels are put with; the pixels converted to the
// screen's format on their way out and the bands one present sends
// (MergeIntoBands), both kept from one put to the next.
struct PutState {
  GC gc = nullptr;
  std::vector<char> converted;
  std::vector<gdi::Rect> bands;
};

// keys.cpp: the connection the keyboard's map was read on.
struct KeyboardState {
  Display* mapLoaded = nullptr;
};

// events.cpp: the descriptor the waits time out on (-1: none to be had).
struct WakeTimer {
  int fd = -2;  // -2: not made yet
  WakeTimer() = default;
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;
  ~WakeTimer() {
    if (fd >= 0) ::close(fd);
  }
};

struct X11State {
  // Where Wait hands the neutral events over, while it runs.
  const std::function<void(const backend::Event&)>* deliver = nullptr;

  ConnectionParts server;
  PutState puts;
  KeyboardState keyboard;
  WakeTimer wakeTimer;

  // screens.cpp: each screen's desktop offset, by screen number, and the
  // other screens' areas, as last read.
  std::vector<int> screenOffsets;
  std::vector<OtherScreen> screenAreas;

  // X's part of each of our windows, by X id.
  std::unordered_map<::Window, X11Window> windows;

  // Foreign parents whose structure events we asked for.
  std::map<::Window, int> watchedParents;

  Cursor blankCursor = 0;
  Cursor arrowCursor = 0;

  // A RandR event or a change of the root's configuration came: the layout
  // is compared once the events at hand are handled.
  bool displayEvent = false;
  // Top-most windows were covered by something: they are raised again, at
  // most once per kRaiseIntervalMs (when lastRaise was).
  bool raisePending = false;
  Millis lastRaise = -1000000;
  // A top-most popup is misplaced (see BackendWindow::misplaced): put back
  // in the same pass as the raising.
  bool placePending = false;

  // The window that owns the selection of ClaimScreenSelection, once made.
  ::Window selectionOwner = 0;

  // Both grabs are held on the screen's behalf (TakeInputGrabs), until
  // released.
  bool screenGrabbed = false;

  // The input focus as it was before the program took it (RememberInputFocus):
  // asked (the request's sequence number) and, once the answer is read,
  // remembered.
  bool focusAsked = false;
  unsigned int focusQuestion = 0;
  bool focusRemembered = false;
  // Given back already, as the last of our windows went (GiveFocusBackAhead).
  bool focusGivenBack = false;
  ::Window rememberedFocus = 0;
  int rememberedRevert = 0;
};

// The backend's state (the X11 backend's own, x11_backend.h).
X11State& X11();
// Hands a neutral event to the layer (while Wait runs).
void Deliver(const backend::Event& event);

}  // namespace kelvane::user::x11
