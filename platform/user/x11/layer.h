// The window layer's own state, shared by its parts: classes, windows (keyed
// by their X window id, which is also their HWND), the message queue, the DCs
// handed out, activation and cursor state.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/user/queue.h"
#include "platform/user/x11/surface.h"
#include "platform/win32.h"

namespace kelvane::user::x11 {

struct WindowClass {
  std::string name;  // as registered
  UINT style = 0;
  WNDPROC proc = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  HINSTANCE instance = nullptr;
  ATOM atom = 0;
};

struct WindowRecord {
  HWND hwnd = nullptr;
  ::Window xid = 0;
  const WindowClass* cls = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string title;  // code page 932

  // WS_CHILD: the parent (ours or a foreign X window); otherwise the owner.
  HWND parent = nullptr;
  bool child = false;
  bool foreignParent = false;

  // Client area: origin in the parent and size.
  int x = 0, y = 0;
  int width = 0, height = 0;

  bool visible = false;    // shown (WS_VISIBLE)
  bool mapped = false;     // the server says so (MapNotify)
  bool exposed = false;    // an Expose came since it was mapped
  bool iconified = false;  // WM_STATE / _NET_WM_STATE say so
  bool obscured = false;   // covered whole by other windows (VisibilityNotify)
  // Its timer ticks are dropped while the monitor sleeps (DPMS).
  bool ticksNeedDisplayOn = false;
  bool overrideRedirect = false;
  bool grabbing = false;   // holds the keyboard and pointer grabs

  // The last WM_SIZE sent, so later ones go out only on a change.
  bool sizeSent = false;
  int sentType = -1;
  int sentWidth = -1, sentHeight = -1;

  // The update region, kept as its bounding rectangle, and the erase flag.
  bool invalid = false;
  RECT update{};
  bool erase = false;
  bool painting = false;  // between BeginPaint and EndPaint

  // CS_OWNDC: the window's one DC.
  HDC ownDC = nullptr;
  std::unique_ptr<X11Surface> ownSurface;

  int disabled = 0;  // modal boxes owned by it that are open
  bool takeFocus = false;  // asks for the keyboard focus when mapped (dialogs)
  bool destroying = false;

  // Double clicks (CS_DBLCLKS): the last button press.
  unsigned int lastButton = 0;
  Time lastPressTime = 0;
  int lastPressX = 0, lastPressY = 0;
};

struct Layer {
  std::map<std::string, std::unique_ptr<WindowClass>> classes;  // by lower-case name
  ATOM nextAtom = 0xC000;
  std::unordered_map<::Window, std::unique_ptr<WindowRecord>> windows;
  std::vector<std::unique_ptr<WindowRecord>> graveyard;  // freed outside dispatch
  std::vector<::Window> creationOrder;                   // for stable iteration
  MessageQueue queue;
  // DCs from GetDC/BeginPaint that are not a window's own DC.
  std::unordered_map<HDC, std::unique_ptr<X11Surface>> dcs;
  // Foreign parents whose structure events we asked for.
  std::map<::Window, int> watchedParents;

  HWND activeWindow = nullptr;  // the top-level window that has the focus
  HWND pointerWindow = nullptr; // the window the pointer is in
  POINT lastPointer{};          // root coordinates of the last pointer event
  Time lastEventTime = 0;

  // Cursor: SetCursor's cursor once it has been called, and ShowCursor's count.
  bool cursorSet = false;
  HCURSOR cursor = nullptr;
  int cursorCount = 0;
  Cursor blankCursor = 0;
  Cursor arrowCursor = 0;

  int dispatchDepth = 0;

  // A RandR event or a change of the root's configuration came: the layout
  // is compared once the events at hand are handled.
  bool displayEvent = false;
  // Top-most windows were covered by something: they are raised again, at
  // most once per kRaiseIntervalMs (when lastRaise was).
  bool raisePending = false;
  Millis lastRaise = -1000000;

  // The window that owns the selection of ClaimScreenSelection, once made.
  ::Window selectionOwner = 0;

  // The input focus as it was before the program took it (RememberInputFocus).
  bool focusRemembered = false;
  ::Window rememberedFocus = 0;
  int rememberedRevert = 0;
};

// A frame's time: top-most windows raise themselves at most this often.
inline constexpr Millis kRaiseIntervalMs = 100;

Layer& GetLayer();

inline HWND HwndOf(::Window xid) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(xid));
}
inline ::Window XidOf(HWND hwnd) {
  return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// One of our windows that is alive (not yet destroyed), or nullptr.
WindowRecord* FindWindow(HWND hwnd);
// Our live windows in creation order.
std::vector<WindowRecord*> AllWindows();

// Client rectangle: {0, 0, width, height}, or empty while iconified.
RECT ClientRect(const WindowRecord* w);
// Whether WM_PAINT may be generated for it: shown, mapped and exposed since,
// neither iconified nor covered whole, and so are its parents of ours.
bool CanPaint(const WindowRecord* w);
// Its top-level ancestor among our windows (itself when it is one).
WindowRecord* TopLevelOf(WindowRecord* w);

// Calls the window procedure (SendMessageA to our window).
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Adds to the update region (NULL: all of the client area).
void Invalidate(WindowRecord* w, const RECT* rect, bool erase);
// Sends WM_SIZE when the client size (or the minimized state) differs from the
// last one sent, or always when `force`.
void SendSizeIfChanged(WindowRecord* w, bool force);
// The new client size from the server, or from following a foreign parent.
void ApplyNewSize(WindowRecord* w, int width, int height);

// The destruction that DestroyWindow does; `serverGone` when the X window is
// already destroyed (its parent went away).
void DestroyRecord(WindowRecord* w, bool serverGone);

// Handles every X event that has arrived, without blocking; then, when the
// screen's size or its monitors changed, sends WM_DISPLAYCHANGE to every
// top-level window.
void ProcessPendingEvents();
// Waits up to `timeout` ns (-1: no limit) for an X event. The time runs on
// the clock that goes on while the system sleeps, so a wait that spans a
// suspend ends as soon as the system resumes.
void WaitForEvents(Nanos timeout);

// Visibility (platform/user/x11/visibility.cpp): a VisibilityNotify's state
// for one of our windows; and, before the queue hands out a timer tick, the
// ticks dropped of windows nobody can see: a window inside another program's
// window while it is covered whole or the host (or an ancestor) is unmapped,
// and a window that asked for it while the monitor sleeps.
void OnVisibilityChange(WindowRecord* w, int state);
void DropTicksOutOfSight();

// Activation: the top-level window that now has the focus (or NULL), with
// WM_ACTIVATEAPP and WM_ACTIVATE as the change requires.
void SetActiveWindow(HWND hwnd);
// Re-reads who has the input focus and updates the activation.
void RefreshActivation();
// Keyboard and pointer grabs for a shown top-most popup.
void GrabInput(WindowRecord* w);
void ReleaseInput(WindowRecord* w);
// Raises the covered top-most windows when it is time (see raisePending);
// the milliseconds until it will be, while one is pending, else -1.
int RaiseCoveredTopmost();

// Cursors.
void ApplyCursors();
void DefineInitialCursor(WindowRecord* w);
void ReleaseCursors();

// Keys: the virtual-key code of an X key event, and its character (0: none).
UINT VirtualKeyOf(XKeyEvent* event, char* character);
// What TranslateMessage turns the key message stamped (time, lParam) into.
void RememberKeyCharacter(DWORD time, LPARAM lParam, char character);

// The message box's class (registered on first use).
void ForgetMessageBoxClass();

// Converted window titles.
void SetTitleProperties(WindowRecord* w);

}  // namespace kelvane::user::x11
