// The window layer's own state, shared by its parts: classes, windows (keyed
// by their X window id, which is also their HWND), the message queue, the DCs
// handed out, activation and cursor state. A window's record is the shared
// one of platform/user/window_record.h; X's part of it is BackendWindow below.
//
// The parts call one way: registry.cpp (this state, lookups, Send and
// PostMessageA) is used by paint, cursors, keys, focus, lookup, properties
// and surface; windows.cpp (creation, showing, sizes, destruction) uses those;
// events.cpp and messagebox.cpp use windows.cpp; messages.cpp (the message
// loop, timers) sits over events.cpp, and close.cpp over everything. Beside
// them: places.cpp keeps top-most popups where they were put, screens.cpp
// lays the display's other X screens beside ours, signals.cpp turns
// termination signals into WM_CLOSE, event_memory.cpp gives back what a
// burst of events left. Below them all is display.cpp, the connection (with
// extensions.cpp, the extensions it asks about as it opens). What needs no X
// is beside the queue in platform/user/: the update region, the shared window
// record and DefWindowProcA.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/user/classes.h"
#include "platform/user/layer_state.h"
#include "platform/user/window_tree.h"
#include "platform/user/queue.h"
#include "platform/user/window_record.h"
#include "platform/user/x11/surface.h"
#include "platform/user/x11/x11_state.h"
#include "platform/win32.h"

namespace kelvane::user {

// X's part of a window.
struct BackendWindow {
  ::Window xid = 0;
  bool overrideRedirect = false;  // top-most popups: placed by us, not the window manager
  bool grabbing = false;          // holds the keyboard and pointer grabs
  // Holds the keyboard grab: keys come to it wherever the focus is, so it
  // stays the active window when another client moves the focus.
  bool keyboardGrabbed = false;
  // A top-most popup another client moved, resized, shaped or (a cover)
  // unmapped: put back by the next pass (places.cpp).
  bool misplaced = false;
  // The display's other X screen it lives on (screens.cpp), or -1: ours.
  int screen = -1;
  // In another program's window: whether the host (or an ancestor) was
  // unmapped at the last answer, and the question asked since (visibility.cpp).
  bool hostUnmapped = false;
  bool hostAsked = false;
  unsigned int hostQuestion = 0;

  // CS_OWNDC: what the window's one DC draws into.
  std::unique_ptr<x11::X11Surface> ownSurface;

  // Double clicks (CS_DBLCLKS): the last button press.
  unsigned int lastButton = 0;
  Time lastPressTime = 0;
  int lastPressX = 0, lastPressY = 0;
};

}  // namespace kelvane::user

namespace kelvane::user::x11 {

using kelvane::user::ClientRect;
using kelvane::user::FindWindow;
using kelvane::user::SetTitleProperties;
using kelvane::user::WindowClass;
using kelvane::user::WindowRecord;

// A frame's time: top-most windows raise themselves at most this often.
inline constexpr Millis kRaiseIntervalMs = 100;

inline HWND HwndOf(::Window xid) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(xid));
}
inline ::Window XidOf(HWND hwnd) {
  return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// ---- paint.cpp: the update region --------------------------------------------

// Adds to the update region (NULL: all of the client area).
void Invalidate(WindowRecord* w, const RECT* rect, bool erase);

// ---- lookup.cpp: windows that may be another client's -------------------------

// Checks a foreign window id on the server; its size and screen when it is a
// window.
bool QueryForeignWindow(::Window xid, int* width, int* height, int* screen = nullptr);
// A foreign window's screen: known without asking for the last window
// QueryForeignWindow found; false when it is no window (as far as is known:
// a window made in it is checked).
bool ForeignWindowScreen(::Window xid, int* screen);

// ---- properties.cpp: what the window manager reads off a window ---------------

// Hints, class, machine, pid, protocols, type, decorations and state of a new
// top-level window (`owner`: the window it belongs to, or nullptr).
void SetTopLevelProperties(WindowRecord* w, const WindowClass* cls, bool explicitPosition,
                           const WindowRecord* owner);

// ---- visibility.cpp: frames nobody can see ------------------------------------

// A VisibilityNotify's state for one of our windows; and, before the queue
// hands out a timer tick, the ticks dropped of windows nobody can see: a
// window inside another program's window while it is covered whole or the
// host (or an ancestor) is unmapped, and a window that asked for it while the
// monitor sleeps (dpms.cpp says whether it does).
void OnVisibilityChange(WindowRecord* w, int state);
void DropTicksOutOfSight();

// ---- focus.cpp: activation and grabs ------------------------------------------

// Activation: the top-level window that now has the focus (or NULL), with
// WM_ACTIVATEAPP and WM_ACTIVATE as the change requires.
void SetActiveWindow(HWND hwnd);
// Re-reads who has the input focus and updates the activation: the
// top-level window of ours that has it, else one of ours that holds the
// keyboard grab (keys still come to it), else none. A focus another client
// set meanwhile is the one RestoreInputFocus gives back.
void RefreshActivation();
// Keyboard and pointer grabs for a shown top-most popup.
void GrabInput(WindowRecord* w);
void ReleaseInput(WindowRecord* w);
// Puts misplaced top-most windows back and raises the covered ones when it
// is time (see raisePending, placePending); the milliseconds until it will
// be, while one is pending, else -1.
int RaiseCoveredTopmost();

// ---- places.cpp: top-most popups stay where they were put --------------------

// Asks for the shape changes of a new top-most popup.
void WatchPlace(WindowRecord* w);
// Notes a change another client made to a top-most popup's place (its
// ConfigureNotify and ShapeNotify, a cover's UnmapNotify); true when the
// event is fully handled so (its size is not the window's new size).
bool OnPlaceEvent(const XEvent& event);
// Puts every misplaced top-most popup back: position, size, no border, no
// shape, and a cover mapped again (called by RaiseCoveredTopmost).
void RestorePlaces();

// ---- cursors.cpp ---------------------------------------------------------------

void ApplyCursors();
void DefineInitialCursor(WindowRecord* w);
void ReleaseCursors();

// ---- keys.cpp ------------------------------------------------------------------

// The virtual-key code of an X key event, and its character (0: none).
UINT VirtualKeyOf(XKeyEvent* event, char* character);
// Reads the keyboard's map from the server now (once a connection), not at
// the first key: called while a round trip is waited for anyway (a window
// just mapped waits for its exposure), so that the first key costs none.
void LoadKeyboardMap();
// What TranslateMessage turns the key message stamped (time, lParam) into.
void RememberKeyCharacter(DWORD time, LPARAM lParam, char character);

// ---- windows.cpp: sizes and destruction ----------------------------------------

// Sends WM_SIZE when the client size (or the minimized state) differs from the
// last one sent, or always when `force`.
void SendSizeIfChanged(WindowRecord* w, bool force);
// The new client size from the server, or from following a foreign parent.
void ApplyNewSize(WindowRecord* w, int width, int height);

// The destruction that DestroyWindow does; `serverGone` when the X window is
// already destroyed (its parent went away).
void DestroyRecord(WindowRecord* w, bool serverGone);

// ---- events.cpp ----------------------------------------------------------------

// Handles every X event that has arrived, without blocking; then, when the
// screen's size or its monitors changed, sends WM_DISPLAYCHANGE to every
// top-level window.
void ProcessPendingEvents();
// Waits up to `timeout` ns (-1: no limit) for an X event. The time runs on
// the clock that goes on while the system sleeps, so a wait that spans a
// suspend ends as soon as the system resumes.
void WaitForEvents(Nanos timeout);

// ---- screens.cpp: windows on the display's other X screens ----------------------

// The other screen whose desktop area holds the point, or -1 (ours).
int ScreenAt(int x, int y);
// A top-level window's root, and the desktop offset of its screen's x = 0:
// its X position is its position less that.
::Window RootOf(const WindowRecord* w);
int XOffsetOf(const WindowRecord* w);
// What its DCs draw into: the window, or nothing (0) for a window on another
// screen, whose pixels are its background's (the class brush's colour, set
// on the server; the drawing surfaces are our screen's).
::Window DrawableOf(const WindowRecord* w);

// ---- signals.cpp ------------------------------------------------------------------

// The descriptor a caught termination signal makes readable (-1: none), and
// the WM_CLOSE it asks for, posted once (CloseOnTerminationSignals).
int SignalWakeFd();
void DeliverCaughtSignals();

// ---- event_memory.cpp ------------------------------------------------------------

// After a burst of events has been handled and Xlib's queue is empty: gives
// back the blocks Xlib keeps for queued events, and the heap's free memory.
void ReleaseEventMemory(Display* dpy);
// Events handled in one pass beyond which their memory is given back.
inline constexpr int kEventBurst = 4096;

// ---- messagebox.cpp ------------------------------------------------------------

// The message box's class (registered on first use).
void ForgetMessageBoxClass();

}  // namespace kelvane::user::x11
