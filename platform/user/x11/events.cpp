// X events turned into the layer's state and messages: exposure and size,
// mapping and minimizing, destruction, the window manager's requests, input,
// focus and grabs.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/user/x11/shm.h"
#include "platform/user_debug.h"

namespace kelvane::user::x11 {

namespace {

// Keys held down, to mark repeats (bit 30 of lParam).
std::set<unsigned int>& KeysDown() {
  static std::set<unsigned int> keys;
  return keys;
}

bool InputAllowed(const WindowRecord* w) {
  if (w->destroying) return false;
  // A window owning an open modal box takes no input, nor do its children.
  for (const WindowRecord* p = w; p;) {
    if (p->disabled > 0) return false;
    if (!p->child || p->foreignParent) break;
    p = FindWindow(p->parent);
  }
  return true;
}

void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Time time, int rootX,
               int rootY) {
  Layer& layer = GetLayer();
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = static_cast<DWORD>(time);
  msg.pt = POINT{rootX, rootY};
  layer.queue.PostInput(msg);
}

WPARAM MouseKeys(unsigned int state) {
  WPARAM keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & Button3Mask) keys |= MK_RBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

LPARAM PointParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                    static_cast<WORD>(static_cast<short>(y)));
}

void SendSetCursor(HWND hwnd, UINT mouseMessage) {
  Send(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, mouseMessage));
}

void OnKey(WindowRecord* w, XKeyEvent* e, bool press) {
  Display* dpy = Connection();
  if (!press && XEventsQueued(dpy, QueuedAfterReading)) {
    // Auto-repeat comes as a release and a press with the same time: keep the
    // key down and let the press count as a repeat.
    XEvent next;
    XPeekEvent(dpy, &next);
    if (next.type == KeyPress && next.xkey.time == e->time && next.xkey.keycode == e->keycode)
      return;
  }
  char character = 0;
  UINT vk = VirtualKeyOf(e, &character);
  bool alt = (e->state & Mod1Mask) != 0 || vk == VK_MENU;
  bool repeat = press && KeysDown().count(e->keycode) > 0;
  if (press)
    KeysDown().insert(e->keycode);
  else
    KeysDown().erase(e->keycode);
  if (!InputAllowed(w)) return;
  DWORD flags = 1u | ((static_cast<DWORD>(e->keycode) - 8u) & 0xFFu) << 16;
  if (alt) flags |= 1u << 29;
  if (repeat || !press) flags |= 1u << 30;
  if (!press) flags |= 1u << 31;
  UINT message;
  if (press)
    message = (alt || vk == VK_F10) ? WM_SYSKEYDOWN : WM_KEYDOWN;
  else
    message = (alt || vk == VK_F10) ? WM_SYSKEYUP : WM_KEYUP;
  auto lParam = static_cast<LPARAM>(flags);
  if (press) RememberKeyCharacter(static_cast<DWORD>(e->time), lParam, character);
  PostInput(w->hwnd, message, vk, lParam, e->time, e->x_root, e->y_root);
}

void OnButton(WindowRecord* w, XButtonEvent* e, bool press) {
  UINT down, up, dbl;
  WPARAM self;
  switch (e->button) {
    case Button1: down = WM_LBUTTONDOWN; up = WM_LBUTTONUP; dbl = WM_LBUTTONDBLCLK; self = MK_LBUTTON; break;
    case Button2: down = WM_MBUTTONDOWN; up = WM_MBUTTONUP; dbl = WM_MBUTTONDBLCLK; self = MK_MBUTTON; break;
    case Button3: down = WM_RBUTTONDOWN; up = WM_RBUTTONUP; dbl = WM_RBUTTONDBLCLK; self = MK_RBUTTON; break;
    default: return;  // wheel and extra buttons
  }
  if (!InputAllowed(w)) return;
  UINT message = press ? down : up;
  WPARAM keys = MouseKeys(e->state);
  // The state is from before the event: add a pressed button, drop a released one.
  keys = press ? (keys | self) : (keys & ~self);
  if (press) {
    bool isDouble = (w->cls->style & CS_DBLCLKS) && w->lastButton == e->button &&
                    e->time - w->lastPressTime <= 500 && std::abs(e->x - w->lastPressX) <= 4 &&
                    std::abs(e->y - w->lastPressY) <= 4;
    if (isDouble) {
      message = dbl;
      w->lastButton = 0;  // a third press starts again
    } else {
      w->lastButton = e->button;
      w->lastPressTime = e->time;
      w->lastPressX = e->x;
      w->lastPressY = e->y;
    }
  }
  HWND hwnd = w->hwnd;
  if (press) SendSetCursor(hwnd, message);
  if (!FindWindow(hwnd)) return;
  PostInput(hwnd, message, keys, PointParam(e->x, e->y), e->time, e->x_root, e->y_root);
}

void OnMotion(WindowRecord* w, XMotionEvent* e) {
  if (!InputAllowed(w)) return;
  HWND hwnd = w->hwnd;
  GetLayer().pointerWindow = hwnd;
  SendSetCursor(hwnd, WM_MOUSEMOVE);
  if (!FindWindow(hwnd)) return;
  PostInput(hwnd, WM_MOUSEMOVE, MouseKeys(e->state), PointParam(e->x, e->y), e->time, e->x_root,
            e->y_root);
}

bool ReadIconified(WindowRecord* w) {
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  bool iconic = false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w->xid, atoms.wmState, 0, 2, False, atoms.wmState, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && count >= 1) {
    iconic = *reinterpret_cast<long*>(data) == IconicState;
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(dpy, w->xid, atoms.netWmState, 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    auto* list = reinterpret_cast<long*>(data);
    for (unsigned long i = 0; i < count; ++i)
      if (static_cast<Atom>(list[i]) == atoms.netWmStateHidden) iconic = true;
  }
  if (data) XFree(data);
  return iconic;
}

void OnIconifiedChange(WindowRecord* w) {
  bool iconic = ReadIconified(w);
  if (iconic == w->iconified) return;
  w->iconified = iconic;
  HWND hwnd = w->hwnd;
  SendSizeIfChanged(w, false);
  // Restored: everything is painted again.
  if (!iconic)
    if (WindowRecord* again = FindWindow(hwnd)) Invalidate(again, nullptr, true);
}

void AnswerPing(XClientMessageEvent* e) {
  Display* dpy = Connection();
  XEvent reply{};
  reply.xclient = *e;
  reply.xclient.window = Root();
  XSendEvent(dpy, Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
}

void FollowForeignParent(::Window parent, int width, int height) {
  Display* dpy = Connection();
  for (WindowRecord* c : AllWindows()) {
    if (!c->child || !c->foreignParent || XidOf(c->parent) != parent || c->destroying) continue;
    int w = std::max(0, width - c->x);
    int h = std::max(0, height - c->y);
    if (w == c->width && h == c->height) continue;
    XResizeWindow(dpy, c->xid, static_cast<unsigned>(std::max(1, w)),
                  static_cast<unsigned>(std::max(1, h)));
    ApplyNewSize(c, w, h);
  }
}

void Handle(XEvent* e) {
  if (HandleSharedMemoryEvent(*e)) return;
  ForgetShownPixels(*e);
  Layer& layer = GetLayer();
  Display* dpy = Connection();
  if (e->type == MappingNotify) {
    XRefreshKeyboardMapping(&e->xmapping);
    return;
  }
  int randr = RandrEventBase();
  bool rootConfigure = e->type == ConfigureNotify && e->xconfigure.window == Root();
  if (rootConfigure || (randr && (e->type == randr + RRScreenChangeNotify ||
                                  e->type == randr + RRNotify))) {
    // Xlib's idea of the screen's size follows the change.
    XRRUpdateConfiguration(e);
    layer.displayEvent = true;
    return;
  }
  WindowRecord* w = FindWindow(HwndOf(e->xany.window));
  switch (e->type) {
    case KeyPress:
    case KeyRelease:
      layer.lastEventTime = e->xkey.time;
      if (w) OnKey(w, &e->xkey, e->type == KeyPress);
      break;
    case ButtonPress:
    case ButtonRelease:
      layer.lastEventTime = e->xbutton.time;
      layer.lastPointer = POINT{e->xbutton.x_root, e->xbutton.y_root};
      if (w) OnButton(w, &e->xbutton, e->type == ButtonPress);
      break;
    case MotionNotify:
      layer.lastEventTime = e->xmotion.time;
      layer.lastPointer = POINT{e->xmotion.x_root, e->xmotion.y_root};
      if (w) OnMotion(w, &e->xmotion);
      break;
    case EnterNotify:
      layer.lastPointer = POINT{e->xcrossing.x_root, e->xcrossing.y_root};
      if (w && !w->destroying) {
        layer.pointerWindow = w->hwnd;
        if (InputAllowed(w)) SendSetCursor(w->hwnd, WM_MOUSEMOVE);
      }
      break;
    case LeaveNotify:
      if (w && layer.pointerWindow == w->hwnd) layer.pointerWindow = nullptr;
      break;
    case FocusIn:
    case FocusOut:
      if (e->xfocus.detail != NotifyPointer) RefreshActivation();
      break;
    case Expose:
      if (w) {
        RECT r{e->xexpose.x, e->xexpose.y, e->xexpose.x + e->xexpose.width,
               e->xexpose.y + e->xexpose.height};
        Invalidate(w, &r, true);
        // Painting starts with the first exposure after mapping: before it
        // the server shows nothing of the window yet.
        w->exposed = true;
      }
      break;
    case ConfigureNotify:
      if (w && e->xconfigure.window == w->xid) {
        if (w->child) {
          w->x = e->xconfigure.x;
          w->y = e->xconfigure.y;
        }
        ApplyNewSize(w, e->xconfigure.width, e->xconfigure.height);
      } else if (layer.watchedParents.count(e->xconfigure.window)) {
        FollowForeignParent(e->xconfigure.window, e->xconfigure.width, e->xconfigure.height);
      }
      break;
    case MapNotify:
      if (w && e->xmap.window == w->xid) {
        w->mapped = true;
        w->exposed = false;
        if (w->overrideRedirect && w->visible && !(w->exStyle & WS_EX_NOACTIVATE)) {
          GrabInput(w);
        } else if (w->takeFocus) {
          ErrorTrap trap;
          XSetInputFocus(dpy, w->xid, RevertToParent, CurrentTime);
          trap.Errors();
        }
      }
      break;
    case UnmapNotify:
      if (w && e->xunmap.window == w->xid) {
        w->mapped = false;
        w->exposed = false;
        w->grabbing = false;
      }
      break;
    case VisibilityNotify:
      if (w && e->xvisibility.window == w->xid) OnVisibilityChange(w, e->xvisibility.state);
      // A top-most window stays on top of whatever is raised over it (see
      // RaiseCoveredTopmost).
      if (w && w->overrideRedirect && (w->exStyle & WS_EX_TOPMOST) &&
          e->xvisibility.state != VisibilityUnobscured)
        layer.raisePending = true;
      break;
    case PropertyNotify:
      if (w && !w->child &&
          (e->xproperty.atom == GetAtoms().wmState || e->xproperty.atom == GetAtoms().netWmState))
        OnIconifiedChange(w);
      break;
    case DestroyNotify:
      if (WindowRecord* gone = FindWindow(HwndOf(e->xdestroywindow.window)))
        DestroyRecord(gone, true);
      layer.watchedParents.erase(e->xdestroywindow.window);
      break;
    case ClientMessage:
      if (w && e->xclient.message_type == GetAtoms().wmProtocols && e->xclient.format == 32) {
        Atom protocol = static_cast<Atom>(e->xclient.data.l[0]);
        if (protocol == GetAtoms().wmDeleteWindow) {
          // The close box: WM_CLOSE, unless a modal box is open over it.
          if (InputAllowed(w)) PostMessageA(w->hwnd, WM_CLOSE, 0, 0);
        } else if (protocol == GetAtoms().netWmPing) {
          AnswerPing(&e->xclient);
        }
      }
      break;
    default:
      break;
  }
}

void NoticeDisplayChange() {
  Layer& layer = GetLayer();
  layer.displayEvent = false;
  if (!DisplayLayoutChanged()) return;
  int x, y, width, height;
  PrimaryMonitor(&x, &y, &width, &height);
  // The windows of this moment: a window procedure may make or destroy others.
  std::vector<HWND> topLevel;
  for (WindowRecord* w : AllWindows())
    if (!w->child && !w->destroying) topLevel.push_back(w->hwnd);
  for (HWND hwnd : topLevel)
    Send(hwnd, WM_DISPLAYCHANGE, static_cast<WPARAM>(ScreenDepth()), MAKELPARAM(width, height));
}

}  // namespace

void ProcessPendingEvents() {
  Display* dpy = OpenConnection();
  if (!dpy) return;
  Layer& layer = GetLayer();
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      Handle(&e);
      dpy = OpenConnection();
      if (!dpy) return;
    }
    // One change comes as several events (the screen, its CRTCs, its
    // outputs): the layout is compared once they are all in.
    if (!layer.displayEvent) return;
    NoticeDisplayChange();
    dpy = OpenConnection();
    if (!dpy) return;
  }
}

namespace {

// A timer descriptor on CLOCK_BOOTTIME for the waits (CLOCK_MONOTONIC, which
// poll() times out on, stands still while the system sleeps); -1 if there is
// none to be had.
int WakeUpTimer() {
  static int fd = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  return fd;
}

}  // namespace

void WaitForEvents(Nanos timeout) {
  pollfd fds[2];
  nfds_t count = 0;
  if (Display* dpy = OpenConnection()) {
    XFlush(dpy);
    if (XEventsQueued(dpy, QueuedAlready) > 0) return;
    fds[count++] = pollfd{ConnectionNumber(dpy), POLLIN, 0};
  }
  // Without a display and with no limit: nothing but a signal ends the wait,
  // as GetMessage would.
  int pollTimeout = -1;
  if (timeout == 0) {
    pollTimeout = 0;
  } else if (timeout > 0) {
    constexpr Nanos kSecond = 1'000'000'000;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(timeout / kSecond);
    when.it_value.tv_nsec = static_cast<long>(timeout % kSecond);
    int alarm = WakeUpTimer();
    // Re-arming also clears an expiry nobody read.
    if (alarm >= 0 && timerfd_settime(alarm, 0, &when, nullptr) == 0)
      fds[count++] = pollfd{alarm, POLLIN, 0};
    else
      pollTimeout = static_cast<int>(std::min<Nanos>((timeout + 999'999) / 1'000'000, 1 << 30));
  }
  int r = poll(fds, count, pollTimeout);
  (void)r;  // errors and hang-ups surface in the next XPending; EINTR returns to the loop
}

// ---- activation ----------------------------------------------------------------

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

void RefreshActivation() {
  Display* dpy = Connection();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  WindowRecord* w = focus > PointerRoot ? FindWindow(HwndOf(focus)) : nullptr;
  if (w) w = TopLevelOf(w);
  if (w && (w->destroying || (w->child && w->foreignParent))) w = nullptr;
  SetActiveWindow(w ? w->hwnd : nullptr);
}

void GrabInput(WindowRecord* w) {
  Display* dpy = Connection();
  ::Window xid = w->xid;
  // Another client (a menu, a screen locker) may hold a grab for a moment:
  // try for about a second, as X screen savers do.
  bool keyboard = false, pointer = false;
  for (int attempt = 0; attempt < 40 && !(keyboard && pointer); ++attempt) {
    if (attempt > 0) {
      timespec ts{0, 25 * 1000000L};
      nanosleep(&ts, nullptr);
    }
    if (!keyboard)
      keyboard = XGrabKeyboard(dpy, xid, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                 GrabSuccess;
    if (!pointer)
      pointer = XGrabPointer(dpy, xid, True,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime) == GrabSuccess;
  }
  w->grabbing = keyboard || pointer;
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
  w->grabbing = false;
}

int RaiseCoveredTopmost() {
  Layer& layer = GetLayer();
  if (!layer.raisePending) return -1;
  Millis now = MonotonicMillis();
  if (now - layer.lastRaise < kRaiseIntervalMs)
    return static_cast<int>(layer.lastRaise + kRaiseIntervalMs - now);
  layer.raisePending = false;
  // The order they keep at the top: those that take no input (covers) below
  // the others, each group in creation order.
  std::vector<::Window> wanted;
  for (int group = 0; group < 2; ++group) {
    for (WindowRecord* w : AllWindows()) {
      if (!w->overrideRedirect || !(w->exStyle & WS_EX_TOPMOST) || !w->visible || !w->mapped ||
          w->destroying)
        continue;
      // Its own modal box stays above it.
      if (w->disabled > 0) return -1;
      if (((w->exStyle & WS_EX_NOACTIVATE) != 0) == (group == 0)) wanted.push_back(w->xid);
    }
  }
  if (wanted.empty()) return -1;
  Display* dpy = Connection();
  ErrorTrap trap;
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  bool onTop = false;
  if (XQueryTree(dpy, Root(), &root, &parent, &children, &count) && count >= wanted.size())
    onTop = std::equal(wanted.begin(), wanted.end(), children + (count - wanted.size()));
  if (children) XFree(children);
  if (onTop) return -1;
  for (::Window xid : wanted) XRaiseWindow(dpy, xid);
  layer.lastRaise = now;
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
    if (!keyboard)
      keyboard = XGrabKeyboard(dpy, root, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                 GrabSuccess;
    if (!pointer)
      pointer = XGrabPointer(dpy, root, True,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime) == GrabSuccess;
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

namespace kelvane::user::x11 {

}  // namespace kelvane::user::x11
