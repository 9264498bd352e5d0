// The input focus, activation as X tells it, and the grabs.
#pragma once

#include "platform/user/queue.h"
#include "platform/win32.h"
#include "platform/user/window_record.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

// A frame's time: top-most windows raise themselves at most this often.
inline constexpr Millis kRaiseIntervalMs = 100;

// Re-reads who has the input focus and updates the activation: the
// top-level window of ours that has it, else one of ours that holds the
// keyboard grab (keys still come to it), else none. A focus another client
// set meanwhile is the one RestoreInputFocus gives back.
void RefreshActivation();
// Keyboard and pointer grabs for a shown top-most popup, and their release.
void GrabInput(WindowRecord* w);
void ReleaseInput(X11Window& part);
// The grabs TakeInputGrabs took on the screen's behalf, let go.
void ReleaseInputGrabs();
// The keyboard and pointer grabs on the root window, events still going to
// our windows, tried until `timeoutMs` has passed while another client holds
// either: true when both are held, false when not (and then neither is).
bool GrabScreenInput(DWORD timeoutMs);
// Asks which window has the input focus now; GiveBackInputFocus gives it back
// to that window, if it still exists and is viewable, unless another client
// has set the focus elsewhere since.
void AskInputFocus();
void GiveBackInputFocus();
// `going`, the last of our shown top-level windows, is being destroyed while
// it holds the grabs: the focus is given back in the same flight as its
// destruction (where another client set the focus meanwhile, RefreshActivation
// made that the window to give it back to), so that GiveBackInputFocus, as the
// program ends, only waits for the server to have read it.
void GiveFocusBackAhead(::Window going);
// Puts misplaced top-most windows back and raises the covered ones when it
// is time (see X11State::raisePending, placePending); the milliseconds
// until it will be, while one is pending, else -1.
int RaiseCoveredTopmost();

}  // namespace kelvane::user::x11
