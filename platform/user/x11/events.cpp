// X events turned into the layer's state and messages: exposure and size,
// mapping and minimizing, destruction, the window manager's requests, input
// and focus; and the wait for them.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/user/x11/shm.h"
#include "platform/win32_extras.h"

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

// The desktop x of a point on `root`'s screen (screens.cpp).
int DesktopX(::Window root, int x) { return x + DesktopOffsetOf(ScreenOfRoot(root)); }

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
  PostInput(w->hwnd, message, vk, lParam, e->time, DesktopX(e->root, e->x_root), e->y_root);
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
    bool isDouble = (w->cls->style & CS_DBLCLKS) && w->backend->lastButton == e->button &&
                    e->time - w->backend->lastPressTime <= 500 &&
                    std::abs(e->x - w->backend->lastPressX) <= 4 &&
                    std::abs(e->y - w->backend->lastPressY) <= 4;
    if (isDouble) {
      message = dbl;
      w->backend->lastButton = 0;  // a third press starts again
    } else {
      w->backend->lastButton = e->button;
      w->backend->lastPressTime = e->time;
      w->backend->lastPressX = e->x;
      w->backend->lastPressY = e->y;
    }
  }
  HWND hwnd = w->hwnd;
  if (press) SendSetCursor(hwnd, message);
  if (!FindWindow(hwnd)) return;
  PostInput(hwnd, message, keys, PointParam(e->x, e->y), e->time, DesktopX(e->root, e->x_root),
            e->y_root);
}

void OnMotion(WindowRecord* w, XMotionEvent* e) {
  if (!InputAllowed(w)) return;
  HWND hwnd = w->hwnd;
  GetLayer().pointerWindow = hwnd;
  SendSetCursor(hwnd, WM_MOUSEMOVE);
  if (!FindWindow(hwnd)) return;
  PostInput(hwnd, WM_MOUSEMOVE, MouseKeys(e->state), PointParam(e->x, e->y), e->time,
            DesktopX(e->root, e->x_root), e->y_root);
}

bool ReadIconified(WindowRecord* w) {
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  bool iconic = false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w->backend->xid, atoms.wmState, 0, 2, False, atoms.wmState, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 1) {
    iconic = *reinterpret_cast<long*>(data) == IconicState;
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(dpy, w->backend->xid, atoms.netWmState, 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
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
    XResizeWindow(dpy, c->backend->xid, static_cast<unsigned>(std::max(1, w)),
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
  if (IsLayoutEvent(*e)) {
    // The layout is read again once the events at hand are handled.
    NoteLayoutEvent();
    layer.displayEvent = true;
    return;
  }
  if (OnPlaceEvent(*e)) return;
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
      layer.lastPointer = POINT{DesktopX(e->xbutton.root, e->xbutton.x_root), e->xbutton.y_root};
      if (w) OnButton(w, &e->xbutton, e->type == ButtonPress);
      break;
    case MotionNotify:
      layer.lastEventTime = e->xmotion.time;
      layer.lastPointer = POINT{DesktopX(e->xmotion.root, e->xmotion.x_root), e->xmotion.y_root};
      if (w) OnMotion(w, &e->xmotion);
      break;
    case EnterNotify:
      layer.lastPointer = POINT{DesktopX(e->xcrossing.root, e->xcrossing.x_root),
                                e->xcrossing.y_root};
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
      if (e->xfocus.detail == NotifyPointer) break;
      // The focus coming to a window of the one already active changes
      // nothing, and needs no question to the server.
      if (e->type == FocusIn && w && !w->destroying && layer.activeWindow &&
          TopLevelOf(w)->hwnd == layer.activeWindow)
        break;
      RefreshActivation();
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
      if (e->xconfigure.send_event) {
        // A window manager's word on where a top-level window is, in root
        // coordinates; its size comes only from the server's own events.
        if (w && e->xconfigure.window == w->backend->xid && !w->child) {
          w->x = e->xconfigure.x;
          w->y = e->xconfigure.y;
        }
        break;
      }
      if (w && e->xconfigure.window == w->backend->xid) {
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
      if (w && e->xmap.window == w->backend->xid) {
        w->mapped = true;
        w->exposed = false;
        if (w->backend->overrideRedirect && w->visible && !(w->exStyle & WS_EX_NOACTIVATE)) {
          GrabInput(w);
        } else if (w->takeFocus) {
          XSetInputFocus(dpy, w->backend->xid, RevertToParent, CurrentTime);
        }
      }
      break;
    case UnmapNotify:
      if (w && e->xunmap.window == w->backend->xid) {
        w->mapped = false;
        w->exposed = false;
        w->backend->grabbing = false;
        // Unmapped by another client: its grabs went with it, and keys no
        // longer come to it.
        if (std::exchange(w->backend->keyboardGrabbed, false)) RefreshActivation();
      }
      break;
    case VisibilityNotify:
      if (w && e->xvisibility.window == w->backend->xid) OnVisibilityChange(w, e->xvisibility.state);
      // A top-most window stays on top of whatever is raised over it (see
      // RaiseCoveredTopmost).
      if (w && w->backend->overrideRedirect && (w->exStyle & WS_EX_TOPMOST) &&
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
  int handled = 0;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      Handle(&e);
      ++handled;
      dpy = OpenConnection();
      if (!dpy) return;
    }
    if (handled > kEventBurst) {
      ReleaseEventMemory(dpy);
      handled = 0;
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
  pollfd fds[3];
  nfds_t count = 0;
  if (Display* dpy = OpenConnection()) {
    XFlush(dpy);
    // Not only Xlib's queue: XCB may have read events off the socket while
    // it wrote (or answered a question of ours), and the socket would then
    // not wake the wait for them.
    if (XEventsQueued(dpy, QueuedAfterReading) > 0) return;
    fds[count++] = pollfd{ConnectionNumber(dpy), POLLIN, 0};
  }
  if (int wake = SignalWakeFd(); wake >= 0) fds[count++] = pollfd{wake, POLLIN, 0};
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

}  // namespace kelvane::user::x11
