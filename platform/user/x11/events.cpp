// X events turned into the layer's state and messages: exposure and size,
// mapping and minimizing, destruction, the window manager's requests, input
// and focus; and the wait for them.
#include "platform/user/x11/events.h"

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

#include "platform/user/layer_state.h"
#include "platform/user/window_record.h"
#include "platform/user/window_tree.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/event_memory.h"
#include "platform/user/x11/focus.h"
#include "platform/user/x11/keys.h"
#include "platform/user/x11/places.h"
#include "platform/user/x11/shm.h"
#include "platform/user/x11/signals.h"
#include "platform/user/x11/surface.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user/x11/x11_window.h"
#include "platform/win32_extras.h"

namespace kelvane::user::x11 {

namespace {

// The modifier keys and buttons held, from an X event's state.
unsigned ModifiersOf(unsigned int state) {
  unsigned modifiers = 0;
  if (state & ShiftMask) modifiers |= backend::kShift;
  if (state & ControlMask) modifiers |= backend::kControl;
  if (state & Mod1Mask) modifiers |= backend::kAlt;
  if (state & Button1Mask) modifiers |= backend::kLeftButton;
  if (state & Button2Mask) modifiers |= backend::kMiddleButton;
  if (state & Button3Mask) modifiers |= backend::kRightButton;
  return modifiers;
}

// The desktop x of a point on `root`'s screen (screens.cpp).
int DesktopX(::Window root, int x) { return x + DesktopOffsetOf(ScreenOfRoot(root)); }

backend::Event InputEvent(backend::Event::Type type, const WindowRecord* w, Time time,
                          unsigned int state, ::Window root, int xRoot, int yRoot) {
  backend::Event event;
  event.type = type;
  event.window = NativeOf(w->hwnd);
  event.time = static_cast<std::uint32_t>(time);
  event.modifiers = ModifiersOf(state);
  event.rootX = DesktopX(root, xRoot);
  event.rootY = yRoot;
  return event;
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
  backend::Event key = InputEvent(press ? backend::Event::Type::kKeyDown
                                        : backend::Event::Type::kKeyUp,
                                  w, e->time, e->state, e->root, e->x_root, e->y_root);
  key.virtualKey = VirtualKeyOf(e, &key.character);
  key.scanCode = (e->keycode - 8u) & 0xFFu;  // X's key codes start at 8
  Deliver(key);
}

void OnPointer(backend::Event::Type type, WindowRecord* w, const XButtonEvent& e) {
  backend::Event pointer = InputEvent(type, w, e.time, e.state, e.root, e.x_root, e.y_root);
  pointer.button = static_cast<int>(e.button);
  pointer.x = e.x;
  pointer.y = e.y;
  Deliver(pointer);
}

bool ReadIconified(WindowRecord* w) {
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  bool iconic = false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, XidOf(w->hwnd), atoms.wmState, 0, 2, False, atoms.wmState, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 1) {
    iconic = *reinterpret_cast<long*>(data) == IconicState;
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(dpy, XidOf(w->hwnd), atoms.netWmState, 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* list = reinterpret_cast<long*>(data);
    for (unsigned long i = 0; i < count; ++i)
      if (static_cast<Atom>(list[i]) == atoms.netWmStateHidden) iconic = true;
  }
  if (data) XFree(data);
  return iconic;
}

void AnswerPing(XClientMessageEvent* e) {
  Display* dpy = Connection();
  XEvent reply{};
  reply.xclient = *e;
  reply.xclient.window = Root();
  XSendEvent(dpy, Root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
}

backend::Event EventFor(backend::Event::Type type, const WindowRecord* w) {
  backend::Event event;
  event.type = type;
  event.window = NativeOf(w->hwnd);
  return event;
}

void DeliverFor(backend::Event::Type type, const WindowRecord* w) { Deliver(EventFor(type, w)); }

// Keys, buttons and the pointer; the focus.
void HandleInput(XEvent* e, WindowRecord* w) {
  LayerState& layer = GetLayer();
  using Type = backend::Event::Type;
  switch (e->type) {
    case KeyPress:
    case KeyRelease:
      if (w) OnKey(w, &e->xkey, e->type == KeyPress);
      break;
    case ButtonPress:
    case ButtonRelease:
      if (w) OnPointer(e->type == ButtonPress ? Type::kButtonDown : Type::kButtonUp, w, e->xbutton);
      break;
    case MotionNotify:
      // The same fields in the same places as a button's.
      if (w) {
        XButtonEvent b{};
        b.time = e->xmotion.time;
        b.state = e->xmotion.state;
        b.root = e->xmotion.root;
        b.x_root = e->xmotion.x_root;
        b.y_root = e->xmotion.y_root;
        b.x = e->xmotion.x;
        b.y = e->xmotion.y;
        OnPointer(Type::kMotion, w, b);
      }
      break;
    case EnterNotify:
    case LeaveNotify:
      if (w)
        Deliver(InputEvent(e->type == EnterNotify ? Type::kEnter : Type::kLeave, w, e->xcrossing.time,
                           e->xcrossing.state, e->xcrossing.root, e->xcrossing.x_root,
                           e->xcrossing.y_root));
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
    default:
      break;
  }
}

void OnConfigure(const XConfigureEvent& c, WindowRecord* w) {
  if (c.send_event) {
    // A window manager's word on where a top-level window is, in root
    // coordinates; its size comes only from the server's own events.
    if (w && c.window == XidOf(w->hwnd) && !w->child) {
      backend::Event moved = EventFor(backend::Event::Type::kMoved, w);
      moved.x = c.x;
      moved.y = c.y;
      Deliver(moved);
    }
    return;
  }
  if (w && c.window == XidOf(w->hwnd)) {
    if (w->child) {
      backend::Event moved = EventFor(backend::Event::Type::kMoved, w);
      moved.x = c.x;
      moved.y = c.y;
      Deliver(moved);
    }
    backend::Event sized = EventFor(backend::Event::Type::kConfigured, w);
    sized.width = c.width;
    sized.height = c.height;
    Deliver(sized);
  } else if (X11().watchedParents.count(c.window)) {
    backend::Event host;
    host.type = backend::Event::Type::kHostResized;
    host.window = c.window;
    host.width = c.width;
    host.height = c.height;
    Deliver(host);
  }
}

// A top-most popup takes the grabs once mapped, unless it takes no input; a
// window that asks for the focus gets it.
void OnMap(WindowRecord* w) {
  DeliverFor(backend::Event::Type::kMapped, w);
  if (X11Of(w).overrideRedirect && w->visible && !(w->exStyle & WS_EX_NOACTIVATE))
    GrabInput(w);
  else if (w->takeFocus)
    XSetInputFocus(Connection(), XidOf(w->hwnd), RevertToParent, CurrentTime);
}

void OnUnmap(WindowRecord* w) {
  DeliverFor(backend::Event::Type::kUnmapped, w);
  X11Of(w).grabbing = false;
  // Unmapped by another client: its grabs went with it, and keys no longer
  // come to it.
  if (std::exchange(X11Of(w).keyboardGrabbed, false)) RefreshActivation();
}

void OnVisibility(const XVisibilityEvent& v, WindowRecord* w) {
  if (!w || v.window != XidOf(w->hwnd)) return;
  DeliverFor(v.state == VisibilityFullyObscured ? backend::Event::Type::kCoveredWhole
                                                : backend::Event::Type::kUncovered,
             w);
  // A top-most window stays on top of whatever is raised over it (see
  // RaiseCoveredTopmost).
  if (X11Of(w).overrideRedirect && (w->exStyle & WS_EX_TOPMOST) &&
      v.state != VisibilityUnobscured)
    X11().raisePending = true;
}

void OnDestroyed(::Window xid) {
  if (WindowRecord* gone = FindWindow(HwndOf(xid))) {
    X11Of(gone).gone = true;
    DeliverFor(backend::Event::Type::kDestroyed, gone);
  }
  X11().watchedParents.erase(xid);
}

void OnClientMessage(XClientMessageEvent* m, WindowRecord* w) {
  if (!w || m->message_type != GetAtoms().wmProtocols || m->format != 32) return;
  Atom protocol = static_cast<Atom>(m->data.l[0]);
  if (protocol == GetAtoms().wmDeleteWindow)
    DeliverFor(backend::Event::Type::kCloseRequested, w);
  else if (protocol == GetAtoms().netWmPing)
    AnswerPing(m);
}

// Mapping, size and place, visibility, the window manager's state and
// requests, destruction.
void HandleStructure(XEvent* e, WindowRecord* w) {
  switch (e->type) {
    case Expose:
      if (w) {
        backend::Event exposed = EventFor(backend::Event::Type::kExposed, w);
        exposed.x = e->xexpose.x;
        exposed.y = e->xexpose.y;
        exposed.width = e->xexpose.width;
        exposed.height = e->xexpose.height;
        Deliver(exposed);
      }
      break;
    case ConfigureNotify: OnConfigure(e->xconfigure, w); break;
    case MapNotify:
      if (w && e->xmap.window == XidOf(w->hwnd)) OnMap(w);
      break;
    case UnmapNotify:
      if (w && e->xunmap.window == XidOf(w->hwnd)) OnUnmap(w);
      break;
    case VisibilityNotify: OnVisibility(e->xvisibility, w); break;
    case PropertyNotify:
      if (w && !w->child &&
          (e->xproperty.atom == GetAtoms().wmState || e->xproperty.atom == GetAtoms().netWmState))
        DeliverFor(ReadIconified(w) ? backend::Event::Type::kIconified
                                    : backend::Event::Type::kRestored,
                   w);
      break;
    case DestroyNotify: OnDestroyed(e->xdestroywindow.window); break;
    case ClientMessage: OnClientMessage(&e->xclient, w); break;
    default: HandleInput(e, w); break;
  }
}

void Handle(XEvent* e) {
  if (HandleSharedMemoryEvent(*e)) return;
  ForgetShownPixels(*e);
  if (e->type == MappingNotify) {
    XRefreshKeyboardMapping(&e->xmapping);
    return;
  }
  if (IsLayoutEvent(*e)) {
    // The layout is read again once the events at hand are handled.
    NoteLayoutEvent();
    X11().displayEvent = true;
    return;
  }
  if (OnPlaceEvent(*e)) return;
  HandleStructure(e, FindWindow(HwndOf(e->xany.window)));
}

void NoticeDisplayChange() {
  X11().displayEvent = false;
  if (!DisplayLayoutChanged()) return;
  backend::Event changed;
  changed.type = backend::Event::Type::kDisplayChanged;
  Deliver(changed);
}

}  // namespace

void ProcessPendingEvents() {
  Display* dpy = ConnectionIfOpen();
  if (!dpy) return;
  int handled = 0;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      Handle(&e);
      ++handled;
      dpy = ConnectionIfOpen();
      if (!dpy) return;
    }
    if (handled > kEventBurst) {
      ReleaseEventMemory(dpy);
      handled = 0;
    }
    // One change comes as several events (the screen, its CRTCs, its
    // outputs): the layout is compared once they are all in.
    if (!X11().displayEvent) return;
    NoticeDisplayChange();
    dpy = ConnectionIfOpen();
    if (!dpy) return;
  }
}

namespace {

// A timer descriptor on CLOCK_BOOTTIME for the waits (CLOCK_MONOTONIC, which
// poll() times out on, stands still while the system sleeps); -1 if there is
// none to be had.
int WakeUpTimer() {
  WakeTimer& timer = X11().wakeTimer;
  if (timer.fd == -2) timer.fd = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  return timer.fd;
}

}  // namespace

void WaitForEvents(Nanos timeout) {
  pollfd fds[3];
  nfds_t count = 0;
  if (Display* dpy = ConnectionIfOpen()) {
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
