// Activation and the keyboard and pointer grabs: which of our windows is
// active, the foreground window, grabs for top-most popups and for the whole
// screen, raising covered top-most windows, and the input focus kept and
// given back.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"

namespace kelvane::user::x11 {

void SetActiveWindow(HWND hwnd) {
  Layer& layer = GetLayer();
  HWND old = layer.activeWindow;
  if (old == hwnd) return;
  layer.activeWindow = hwnd;
  if (old && FindWindow(old)) Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  if ((old == nullptr) != (hwnd == nullptr)) {
    WPARAM active = hwnd ? TRUE : FALSE;
    for (WindowRecord* w : AllWindows())
      if (!w->child && !w->destroying) Send(w->hwnd, WM_ACTIVATEAPP, active, 0);
  }
  if (hwnd && FindWindow(hwnd)) Send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

namespace {

// A shown top-level window of ours that holds the keyboard grab, or nullptr.
WindowRecord* KeyboardGrabHolder() {
  for (WindowRecord* w : AllWindows())
    if (!w->child && w->backend->keyboardGrabbed && w->visible && w->mapped && !w->destroying)
      return w;
  return nullptr;
}

}  // namespace

void RefreshActivation() {
  Display* dpy = Connection();
  Layer& layer = GetLayer();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  WindowRecord* w = focus > PointerRoot ? FindWindow(HwndOf(focus)) : nullptr;
  if (w) w = TopLevelOf(w);
  if (w && (w->destroying || (w->child && w->foreignParent))) w = nullptr;
  if (!w && focus > PointerRoot && focus != Root() && layer.focusRemembered &&
      layer.windows.count(focus) == 0) {
    // Another client chose where the focus goes: that is where it goes back.
    layer.rememberedFocus = focus;
    layer.rememberedRevert = revert;
  }
  if (!w) w = KeyboardGrabHolder();
  SetActiveWindow(w ? w->hwnd : nullptr);
}

namespace {

// Asks for whichever of the two grabs is not held yet.
void GrabWhatIsMissing(Display* dpy, ::Window xid, bool* keyboard, bool* pointer) {
  if (!*keyboard)
    *keyboard = XGrabKeyboard(dpy, xid, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                GrabSuccess;
  if (!*pointer)
    *pointer = XGrabPointer(dpy, xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                            GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
}

}  // namespace

void GrabInput(WindowRecord* w) {
  Display* dpy = Connection();
  ::Window xid = w->backend->xid;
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
  w->backend->grabbing = keyboard || pointer;
  w->backend->keyboardGrabbed = keyboard;
  // Already active (SetForegroundWindow): a focus another client has taken
  // since is not taken back.
  if (GetLayer().activeWindow == w->hwnd) return;
  ErrorTrap trap;
  XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
  trap.Errors();
}

void ReleaseInput(WindowRecord* w) {
  Display* dpy = Connection();
  XUngrabKeyboard(dpy, CurrentTime);
  XUngrabPointer(dpy, CurrentTime);
  w->backend->grabbing = false;
  w->backend->keyboardGrabbed = false;
}

int RaiseCoveredTopmost() {
  Layer& layer = GetLayer();
  if (!layer.raisePending && !layer.placePending) return -1;
  Millis now = MonotonicMillis();
  if (now - layer.lastRaise < kRaiseIntervalMs)
    return static_cast<int>(layer.lastRaise + kRaiseIntervalMs - now);
  if (layer.placePending) {
    RestorePlaces();
    // A cover mapped again comes on top: the order is checked below.
    layer.raisePending = true;
    layer.lastRaise = now;
  }
  layer.raisePending = false;
  // The order they keep at the top of each screen's stack: those that take
  // no input (covers) below the others, each group in creation order.
  std::map<::Window, std::vector<::Window>> wantedOnRoot;
  for (int group = 0; group < 2; ++group) {
    for (WindowRecord* w : AllWindows()) {
      if (!w->backend->overrideRedirect || !(w->exStyle & WS_EX_TOPMOST) || !w->visible ||
          !w->mapped || w->destroying)
        continue;
      // Its own modal box stays above it.
      if (w->disabled > 0) return -1;
      if (((w->exStyle & WS_EX_NOACTIVATE) != 0) == (group == 0))
        wantedOnRoot[RootOf(w)].push_back(w->backend->xid);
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
    layer.lastRaise = now;
  }
  return -1;
}

// ---- the input focus and grabs, before any window ---------------------------------

namespace {

void ReleaseGrabs() {
  Display* dpy = Connection();
  XUngrabKeyboard(dpy, CurrentTime);
  XUngrabPointer(dpy, CurrentTime);
  XFlush(dpy);
}

}  // namespace

}  // namespace kelvane::user::x11

namespace kelvane::user {

BOOL TakeInputGrabs(DWORD timeoutMs) {
  using namespace x11;
  Display* dpy = Connection();
  ::Window root = Root();
  bool keyboard = false, pointer = false;
  Millis deadline = MonotonicMillis() + timeoutMs;
  for (;;) {
    GrabWhatIsMissing(dpy, root, &keyboard, &pointer);
    if (keyboard && pointer) return TRUE;
    if (MonotonicMillis() >= deadline) break;
    timespec ts{0, 25 * 1000000L};
    nanosleep(&ts, nullptr);
  }
  ReleaseGrabs();
  return FALSE;
}

void RememberInputFocus() {
  x11::Layer& layer = x11::GetLayer();
  ::Window focus = 0;
  int revert = RevertToParent;
  XGetInputFocus(x11::Connection(), &focus, &revert);
  layer.focusRemembered = true;
  layer.rememberedFocus = focus;
  layer.rememberedRevert = revert;
}

void RestoreInputFocus() {
  using namespace x11;
  Layer& layer = GetLayer();
  if (!layer.focusRemembered) return;
  layer.focusRemembered = false;
  Display* dpy = Connection();
  ErrorTrap trap;
  ::Window now = 0;
  int revert;
  XGetInputFocus(dpy, &now, &revert);
  // Only a focus that fell back from our windows is given back: one another
  // client has set since is left alone.
  bool fellBack = now == None || now == PointerRoot || now == Root() ||
                  layer.windows.count(now) > 0;
  if (!fellBack || now == layer.rememberedFocus) return;
  ::Window target = layer.rememberedFocus;
  if (target != None && target != PointerRoot) {
    // The window must still exist and be viewable to take the focus.
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, target, &attrs) || trap.Errors() ||
        attrs.map_state != IsViewable)
      return;
  }
  XSetInputFocus(dpy, target, layer.rememberedRevert, CurrentTime);
  trap.Errors();
}

}  // namespace kelvane::user

using namespace kelvane::user;
using namespace kelvane::user::x11;

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  ::Window xid = XidOf(hWnd);
  bool overrideRedirect = false;
  if (WindowRecord* w = FindWindow(hWnd)) {
    w = TopLevelOf(w);
    xid = w->backend->xid;
    overrideRedirect = w->backend->overrideRedirect;
  }
  ErrorTrap trap;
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
  XWindowAttributes attrs;
  bool focused = false;
  if (XGetWindowAttributes(dpy, xid, &attrs) && attrs.map_state == IsViewable) {
    XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
    focused = true;
  }
  trap.Errors();
  // Our own window is active from now on, not only once its FocusIn comes:
  // a focus that moves on before then is a deactivation all the same.
  if (focused && FindWindow(HwndOf(xid))) RefreshActivation();
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  Layer& layer = GetLayer();
  if (layer.activeWindow) return layer.activeWindow;
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  ErrorTrap trap;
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
