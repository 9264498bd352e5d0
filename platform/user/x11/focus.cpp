// Activation and the keyboard and pointer grabs: which of our windows is
// active, the foreground window, grabs for top-most popups and for the whole
// screen, raising covered top-most windows, and the input focus kept and
// given back.
#include "platform/user/x11/focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/user/layer_state.h"
#include "platform/user/window_events.h"
#include "platform/user/window_record.h"
#include "platform/user/window_tree.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/places.h"
#include "platform/user/x11/screens.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

namespace {

// A shown top-level window of ours that holds the keyboard grab, or nullptr.
WindowRecord* KeyboardGrabHolder() {
  for (WindowRecord* w : AllWindows())
    if (!w->child && X11Of(w).keyboardGrabbed && w->visible && w->mapped && !w->destroying)
      return w;
  return nullptr;
}

}  // namespace

void RefreshActivation() {
  // With none of our top-level windows left, none can be active: no need to
  // ask the server (a round trip for every focus event that comes after the
  // last window went, on the way out).
  bool anyLeft = false;
  for (WindowRecord* w : AllWindows())
    if (!w->child && !w->destroying) anyLeft = true;
  if (!anyLeft) {
    SetActiveWindow(nullptr);
    return;
  }
  Display* dpy = Connection();
  LayerState& layer = GetLayer();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  WindowRecord* w = focus > PointerRoot ? FindWindow(HwndOf(focus)) : nullptr;
  if (w) w = TopLevelOf(w);
  if (w && (w->destroying || (w->child && w->foreignParent))) w = nullptr;
  if (!w && focus > PointerRoot && focus != Root() && X11().focusRemembered &&
      layer.windows.count(HwndOf(focus)) == 0) {
    // Another client chose where the focus goes: that is where it goes back.
    X11().rememberedFocus = focus;
    X11().rememberedRevert = revert;
  }
  if (!w) w = KeyboardGrabHolder();
  SetActiveWindow(w ? w->hwnd : nullptr);
}

namespace {

constexpr std::uint16_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

// Asks for whichever of the two grabs is not held yet, both in one round
// trip.
void GrabWhatIsMissing(Display* dpy, ::Window xid, bool* keyboard, bool* pointer) {
  xcb_connection_t* c = XGetXCBConnection(dpy);
  xcb_grab_keyboard_cookie_t keyboardAsked{};
  xcb_grab_pointer_cookie_t pointerAsked{};
  if (!*keyboard)
    keyboardAsked = xcb_grab_keyboard(c, 1, static_cast<xcb_window_t>(xid), XCB_CURRENT_TIME,
                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  if (!*pointer)
    pointerAsked = xcb_grab_pointer(c, 1, static_cast<xcb_window_t>(xid), kPointerEvents,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                    XCB_CURRENT_TIME);
  if (!*keyboard) {
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(c, keyboardAsked, nullptr);
    *keyboard = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
  }
  if (!*pointer) {
    xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(c, pointerAsked, nullptr);
    *pointer = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
  }
}

// The answer to RememberInputFocus's question, once it is needed.
void CollectRememberedFocus() {
  if (!X11().focusAsked) return;
  x11::X11().focusAsked = false;
  Display* dpy = ConnectionIfOpen();
  if (!dpy) return;
  xcb_get_input_focus_cookie_t asked{X11().focusQuestion};
  xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(XGetXCBConnection(dpy), asked, nullptr);
  if (r) {
    X11().focusRemembered = true;
    X11().rememberedFocus = r->focus;
    X11().rememberedRevert = r->revert_to;
  }
  std::free(r);
}

}  // namespace

void GrabInput(WindowRecord* w) {
  Display* dpy = Connection();
  LayerState& layer = GetLayer();
  ::Window xid = XidOf(w->hwnd);
  if (X11().screenGrabbed) {
    // Both grabs are this program's already (TakeInputGrabs): moving them to
    // the window cannot fail while it is viewable, and it is, as it has just
    // been mapped; nothing to wait for.
    xcb_connection_t* c = XGetXCBConnection(dpy);
    xcb_discard_reply(c, xcb_grab_keyboard(c, 1, static_cast<xcb_window_t>(xid), XCB_CURRENT_TIME,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                             .sequence);
    xcb_discard_reply(c, xcb_grab_pointer(c, 1, static_cast<xcb_window_t>(xid), kPointerEvents,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                          XCB_NONE, XCB_CURRENT_TIME)
                             .sequence);
    X11Of(w).grabbing = true;
    X11Of(w).keyboardGrabbed = true;
  } else {
    // Another client (a menu, a screen locker) may hold a grab for a moment:
    // try for about a second, as X screen savers do.
    bool keyboard = false, pointer = false;
    for (int attempt = 0; attempt < 40 && !(keyboard && pointer); ++attempt) {
      if (attempt > 0) {
        timespec ts{0, 25 * 1000000L};
        nanosleep(&ts, nullptr);
      }
      GrabWhatIsMissing(dpy, xid, &keyboard, &pointer);
    }
    X11Of(w).grabbing = keyboard || pointer;
    X11Of(w).keyboardGrabbed = keyboard;
  }
  // Already active (SetForegroundWindow): a focus another client has taken
  // since is not taken back.
  if (layer.activeWindow == w->hwnd) return;
  XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
}

void ReleaseInput(X11Window& part) {
  Display* dpy = Connection();
  XUngrabKeyboard(dpy, CurrentTime);
  XUngrabPointer(dpy, CurrentTime);
  part.grabbing = false;
  x11::X11().screenGrabbed = false;
  part.keyboardGrabbed = false;
}

int RaiseCoveredTopmost() {
  if (!X11().raisePending && !X11().placePending) return -1;
  Millis now = MonotonicMillis();
  if (now - X11().lastRaise < kRaiseIntervalMs)
    return static_cast<int>(X11().lastRaise + kRaiseIntervalMs - now);
  if (X11().placePending) {
    RestorePlaces();
    // A cover mapped again comes on top: the order is checked below.
    X11().raisePending = true;
    X11().lastRaise = now;
  }
  X11().raisePending = false;
  // The order they keep at the top of each screen's stack: those that take
  // no input (covers) below the others, each group in creation order.
  std::map<::Window, std::vector<::Window>> wantedOnRoot;
  for (int group = 0; group < 2; ++group) {
    for (WindowRecord* w : AllWindows()) {
      if (!X11Of(w).overrideRedirect || !(w->exStyle & WS_EX_TOPMOST) || !w->visible ||
          !w->mapped || w->destroying)
        continue;
      // Its own modal box stays above it.
      if (w->disabled > 0) return -1;
      if (((w->exStyle & WS_EX_NOACTIVATE) != 0) == (group == 0))
        wantedOnRoot[RootOf(w)].push_back(XidOf(w->hwnd));
    }
  }
  Display* dpy = Connection();
  ErrorTrap trap;
  for (const auto& [rootWindow, wanted] : wantedOnRoot) {
    ::Window root, parent, *children = nullptr;
    unsigned int count = 0;
    bool onTop = false;
    if (XQueryTree(dpy, rootWindow, &root, &parent, &children, &count) && count >= wanted.size())
      onTop = std::equal(wanted.begin(), wanted.end(), children + (count - wanted.size()));
    if (children) XFree(children);
    if (onTop) continue;
    for (::Window xid : wanted) XRaiseWindow(dpy, xid);
    X11().lastRaise = now;
  }
  return -1;
}

// ---- the input focus and grabs, before any window ---------------------------------

void ReleaseInputGrabs() {
  Display* dpy = Connection();
  XUngrabKeyboard(dpy, CurrentTime);
  XUngrabPointer(dpy, CurrentTime);
  XFlush(dpy);
  x11::X11().screenGrabbed = false;
}

}  // namespace kelvane::user::x11

namespace kelvane::user::x11 {

bool GrabScreenInput(DWORD timeoutMs) {
  using namespace x11;
  Display* dpy = Connection();
  ::Window root = Root();
  bool keyboard = false, pointer = false;
  Millis deadline = MonotonicMillis() + timeoutMs;
  for (;;) {
    GrabWhatIsMissing(dpy, root, &keyboard, &pointer);
    // The focus asked for before came back with the first answers.
    CollectRememberedFocus();
    if (keyboard && pointer) {
      X11().screenGrabbed = true;
      return true;
    }
    if (MonotonicMillis() >= deadline) break;
    timespec ts{0, 25 * 1000000L};
    nanosleep(&ts, nullptr);
  }
  ReleaseInputGrabs();
  return false;
}

void AskInputFocus() {
  // Asked now, the answer read when it is needed: it comes back with the
  // next round trip's.
  x11::X11().focusRemembered = false;
  x11::X11().focusQuestion = xcb_get_input_focus(XGetXCBConnection(x11::Connection())).sequence;
  x11::X11().focusAsked = true;
}

void GiveFocusBackAhead(::Window going) {
  CollectRememberedFocus();
  if (!X11().focusRemembered) return;
  for (const auto& [xid, part] : X11().windows)
    if (xid != going && part.shown && !part.child) return;
  X11().focusRemembered = false;
  X11().focusGivenBack = true;
  // A window that has gone or is not viewable since refuses it with an
  // error, which is dropped, and the focus falls back as the window goes.
  XSetInputFocus(Connection(), X11().rememberedFocus, X11().rememberedRevert, CurrentTime);
}

void GiveBackInputFocus() {
  using namespace x11;
  LayerState& layer = GetLayer();
  Display* dpy = ConnectionIfOpen();
  // The process ends once this returns, and a request still on its way as
  // the connection closes can be lost (seen under load: the focus stayed on
  // the root), so the focus given back is waited for.
  if (X11().focusGivenBack) {
    X11().focusGivenBack = false;
    if (dpy) XSync(dpy, False);
    return;
  }
  CollectRememberedFocus();
  if (!X11().focusRemembered) return;
  x11::X11().focusRemembered = false;
  dpy = Connection();
  xcb_connection_t* c = XGetXCBConnection(dpy);
  // The focus now and the remembered window's state, in one round trip.
  ::Window target = X11().rememberedFocus;
  bool window = target != None && target != PointerRoot;
  xcb_get_input_focus_cookie_t focusAsked = xcb_get_input_focus(c);
  xcb_get_window_attributes_cookie_t stateAsked{};
  if (window) stateAsked = xcb_get_window_attributes(c, static_cast<xcb_window_t>(target));
  xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, focusAsked, nullptr);
  xcb_get_window_attributes_reply_t* state =
      window ? xcb_get_window_attributes_reply(c, stateAsked, nullptr) : nullptr;
  ::Window now = focus ? focus->focus : None;
  // The window must still exist and be viewable to take the focus.
  bool viewable = !window || (state && state->map_state == XCB_MAP_STATE_VIEWABLE);
  std::free(focus);
  std::free(state);
  // Only a focus that fell back from our windows is given back: one another
  // client has set since is left alone.
  bool fellBack = now == None || now == PointerRoot || now == Root() ||
                  layer.windows.count(HwndOf(now)) > 0;
  if (!fellBack || now == X11().rememberedFocus || !viewable) return;
  XSetInputFocus(dpy, target, X11().rememberedRevert, CurrentTime);
  XSync(dpy, False);
}

}  // namespace kelvane::user::x11

using namespace kelvane::user;
using namespace kelvane::user::x11;

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  // Elsewhere no client may take the focus: the window system gives it.
  if (!LayerOnX11()) return TRUE;
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  ::Window xid = XidOf(hWnd);
  bool overrideRedirect = false;
  if (WindowRecord* w = FindWindow(hWnd)) {
    w = TopLevelOf(w);
    xid = XidOf(w->hwnd);
    overrideRedirect = X11Of(w).overrideRedirect;
  }
  XRaiseWindow(dpy, xid);
  if (!overrideRedirect) {
    // Ask the window manager (source: an application).
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = atoms.netActiveWindow;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = static_cast<long>(GetLayer().lastEventTime);
    XSendEvent(dpy, Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  }
  // Only a viewable window takes the focus. One of ours that has been shown
  // is, by the time the server reads the request (its map went first); of
  // another client's the server is asked.
  WindowRecord* own = FindWindow(HwndOf(xid));
  bool viewable;
  if (own) {
    viewable = own->visible && !own->iconified && !own->destroying;
  } else {
    XWindowAttributes attrs;
    viewable = XGetWindowAttributes(dpy, xid, &attrs) && attrs.map_state == IsViewable;
  }
  if (!viewable) return TRUE;
  XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
  XFlush(dpy);
  // Our own window is active from now on, not only once its FocusIn comes:
  // a focus that moves on before then is a deactivation all the same.
  if (own) SetActiveWindow(own->hwnd);
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  LayerState& layer = GetLayer();
  if (layer.activeWindow || !LayerOnX11()) return layer.activeWindow;
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  HWND result = nullptr;
  if (XGetWindowProperty(dpy, Root(), atoms.netActiveWindow, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    result = HwndOf(static_cast<::Window>(*reinterpret_cast<long*>(data)));
  }
  if (data) XFree(data);
  if (!result) {
    ::Window focus = 0;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus > PointerRoot) result = HwndOf(focus);
  }
  return result;
}
