#include "platform/user/x11/x11_backend.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>

#include "platform/user/layer_state.h"
#include "platform/user/window_record.h"
#include "platform/user/x11/cursors.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/events.h"
#include "platform/user/x11/focus.h"
#include "platform/user/x11/keys.h"
#include "platform/user/x11/lookup.h"
#include "platform/user/x11/places.h"
#include "platform/user/x11/properties.h"
#include "platform/user/x11/screens.h"
#include "platform/user/x11/single_instance.h"
#include "platform/user/x11/signals.h"
#include "platform/user/x11/surface.h"
#include "platform/user/x11/visibility.h"
#include "platform/user/x11/x11_state.h"
#include "platform/user/x11/x11_window.h"
#include "platform/win32_extras.h"

#undef CursorShape  // Xlib's, again (backend.h)

namespace kelvane::user {

bool x11::LayerOnX11() {
  return dynamic_cast<x11::X11Backend*>(GetLayer().backend.get()) != nullptr;
}

}  // namespace kelvane::user

namespace kelvane::user::x11 {

namespace {

::Window XidOfNative(NativeWindow window) { return static_cast<::Window>(window); }

// The parent the X window is made in, for a child; the root otherwise. A
// host on another screen moves the process there while it has nothing on
// this one (a window's visual and colormap are its screen's). 0: the parent
// is no window.
::Window ParentOf(const backend::WindowRequest& want) {
  if (want.kind == backend::Kind::kChild) return XidOfNative(want.parent);
  if (want.kind != backend::Kind::kForeignChild) return Root();
  int screen = 0;
  if (!ForeignWindowScreen(XidOfNative(want.parent), &screen)) return 0;
  if (screen != ScreenNumber()) {
    if (!X11().windows.empty()) return 0;
    ReleaseSurfaceGc();
    ReleaseCursors();
    UseScreen(screen);
  }
  return XidOfNative(want.parent);
}

// No background: the server leaves exposed areas alone, and erasing is the
// class brush's business (none: nothing is painted). On another screen,
// where nothing is drawn, the server shows the brush's colour itself: white
// for white, black for any other. A stock black brush on ours: the server
// shows the window black from the moment it is mapped, as its first paint
// would, without waiting.
unsigned long BackgroundAttributes(const backend::WindowRequest& want, int screen, int xScreen,
                                   XSetWindowAttributes* attrs) {
  Display* dpy = Connection();
  unsigned long mask = CWBackPixmap;
  attrs->background_pixmap = None;
  if (screen >= 0) {
    mask = CWBackPixel;
    attrs->background_pixel =
        want.background == 0xFFFFFF ? WhitePixel(dpy, screen) : BlackPixel(dpy, screen);
  } else if (want.background == 0) {
    mask = CWBackPixel;
    attrs->background_pixel = BlackPixel(dpy, xScreen);
  }
  return mask;
}

::Window MakeWindow(const backend::WindowRequest& want, ::Window parent, const X11Window& part) {
  Display* dpy = Connection();
  const int xScreen = part.screen >= 0 ? part.screen : ScreenNumber();
  const int xOffset = part.screen >= 0 ? DesktopOffsetOf(part.screen) : 0;
  const bool foreign = want.kind == backend::Kind::kForeignChild;
  XSetWindowAttributes attrs{};
  unsigned long mask = BackgroundAttributes(want, part.screen, xScreen, &attrs) | CWBorderPixel |
                       CWColormap | CWBitGravity | CWEventMask;
  attrs.border_pixel = 0;
  attrs.colormap = DefaultColormap(dpy, xScreen);
  attrs.bit_gravity = NorthWestGravity;
  attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask |
                     FocusChangeMask | EnterWindowMask | LeaveWindowMask | VisibilityChangeMask;
  // In a foreign parent, key and button presses are left to the host: a
  // client selecting them on the child would keep them from the parent.
  if (!foreign)
    attrs.event_mask |= KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                        PointerMotionMask;
  if (part.overrideRedirect) {
    attrs.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  ErrorTrap trap;
  ::Window xid = XCreateWindow(dpy, parent, want.x - xOffset, want.y,
                               static_cast<unsigned>(std::max(1, want.width)),
                               static_cast<unsigned>(std::max(1, want.height)), 0,
                               DefaultDepth(dpy, xScreen), InputOutput,
                               DefaultVisual(dpy, xScreen), mask, &attrs);
  // Another program's window may have gone since it was looked at: that is
  // asked (a round trip). Under the root or one of our windows the values
  // are ours and sound, and the window is not waited for.
  if (xid && foreign && trap.Errors()) return 0;
  return xid;
}

// Children are found by class and title too (FindWindowA of any process).
void SetChildClass(::Window xid, const std::string& name) {
  XClassHint* classHint = XAllocClassHint();
  std::string instance = ProgramName();
  std::string className = name;
  classHint->res_name = instance.data();
  classHint->res_class = className.data();
  XSetClassHint(Connection(), xid, classHint);
  XFree(classHint);
}

void UnwatchParent(::Window parent) {
  auto it = X11().watchedParents.find(parent);
  if (it == X11().watchedParents.end()) return;
  if (--it->second > 0) return;
  X11().watchedParents.erase(it);
  XSelectInput(Connection(), parent, NoEventMask);  // an error (the parent has gone) is dropped
}

}  // namespace

bool X11Backend::Connect(std::string* whyNot) {
  (void)whyNot;
  Connection();
  return true;
}

void X11Backend::Disconnect() {
  ReleaseCursors();
  ReleaseSurfaceGc();
  CloseConnection();
}

backend::DisplayInfo X11Backend::ReadDisplay() {
  const DisplayLayout& layout = CurrentLayout();
  backend::DisplayInfo info;
  info.screenWidth = layout.screenWidth;
  info.screenHeight = layout.screenHeight;
  for (const MonitorRect& m : layout.monitors)
    info.monitors.push_back({m.x, m.y, m.width, m.height, "", 1});
  for (const OtherScreen& o : layout.otherScreens)
    info.monitors.push_back({o.area.x, o.area.y, o.area.width, o.area.height, "", 1});
  info.depth = ScreenDepth();
  return info;
}

NativeWindow X11Backend::Create(const backend::WindowRequest& want) {
  const bool child =
      want.kind == backend::Kind::kChild || want.kind == backend::Kind::kForeignChild;
  ::Window parent = ParentOf(want);
  if (!parent) return 0;
  X11Window part;
  part.child = child;
  part.foreignParent = want.kind == backend::Kind::kForeignChild;
  part.overrideRedirect = want.kind == backend::Kind::kCover;
  part.raised = part.overrideRedirect || want.raised;
  if (child)
    part.host = XidOfNative(want.parent);
  else
    part.owner = XidOfNative(want.parent);
  // A top-level window inside another X screen's area lives on that screen.
  part.screen = child ? -1 : ScreenAt(want.x, want.y);
  if (part.screen >= 0) parent = RootWindow(Connection(), part.screen);
  ::Window xid = MakeWindow(want, parent, part);
  if (!xid) return 0;
  if (child)
    SetChildClass(xid, want.className);
  else
    SetTopLevelProperties(xid, want, part.overrideRedirect);
  SetTitleProperties(xid, want.title);
  if (part.foreignParent) {
    ErrorTrap trap;
    // Structure events of the host: its size changes are followed.
    if (X11().watchedParents[parent]++ == 0)
      XSelectInput(Connection(), parent, StructureNotifyMask);
  }
  state_.windows.emplace(xid, std::move(part));
  WatchPlace(xid);
  return xid;
}

void X11Backend::Configure(NativeWindow window, int x, int y, int width, int height) {
  ::Window xid = XidOfNative(window);
  const X11Window& part = X11Of(xid);
  XMoveResizeWindow(Connection(), xid, x - (part.screen >= 0 ? DesktopOffsetOf(part.screen) : 0),
                    y, static_cast<unsigned>(std::max(1, width)),
                    static_cast<unsigned>(std::max(1, height)));
  XFlush(Connection());
}

void X11Backend::Map(NativeWindow window, bool iconic) {
  Display* dpy = Connection();
  ::Window xid = XidOfNative(window);
  X11Window& part = X11Of(xid);
  if (part.shown) {
    // Mapping an iconic window restores it.
    if (part.child) return;
    if (iconic)
      XIconifyWindow(dpy, xid, ScreenNumber());
    else
      XMapWindow(dpy, xid);
    XFlush(dpy);
    return;
  }
  part.shown = true;
  if (iconic && !part.child) {
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = IconicState;
    XSetWMHints(dpy, xid, hints);
    XFree(hints);
  }
  if (part.raised)
    XMapRaised(dpy, xid);
  else
    XMapWindow(dpy, xid);
  // The map goes out now, and while its exposure is on its way the
  // keyboard's map comes back (for a window that takes keys).
  XFlush(dpy);
  if (!part.foreignParent) LoadKeyboardMap();
}

void X11Backend::Unmap(NativeWindow window) {
  Display* dpy = Connection();
  ::Window xid = XidOfNative(window);
  X11Window& part = X11Of(xid);
  part.shown = false;
  if (part.grabbing) x11::ReleaseInput(part);
  if (part.child)
    XUnmapWindow(dpy, xid);
  else
    XWithdrawWindow(dpy, xid, part.screen >= 0 ? part.screen : ScreenNumber());
  XFlush(dpy);
}

// A child of ours goes with its parent on the server; a window the server
// destroyed already (DestroyNotify) is not destroyed again. Errors (the
// window has gone already) are dropped; the request goes out at once, as the
// window is gone for everyone when DestroyWindow returns.
void X11Backend::Destroy(NativeWindow window) {
  ::Window xid = XidOfNative(window);
  auto it = state_.windows.find(xid);
  if (it == state_.windows.end()) return;
  X11Window& part = it->second;
  if (part.grabbing) {
    if (!part.child) GiveFocusBackAhead(xid);
    x11::ReleaseInput(part);
  }
  if (part.foreignParent) UnwatchParent(part.host);
  // An answer still to come about the host is not kept for anyone.
  if (part.hostAsked) xcb_discard_reply(XGetXCBConnection(Connection()), part.hostQuestion);
  bool withParent = false;
  if (part.child && !part.foreignParent)
    if (WindowRecord* p = FindWindow(HwndOf(part.host))) withParent = p->destroying;
  if (!part.gone && !withParent) {
    XDestroyWindow(Connection(), xid);
    XFlush(Connection());
  }
  // A top-most owner had given its grabs to a window that took the focus (a
  // message box over a cover): it takes them back.
  WindowRecord* self = FindWindow(HwndOf(xid));
  const ::Window owner = self && self->takeFocus ? part.owner : 0;
  state_.windows.erase(it);
  if (WindowRecord* o = owner ? FindWindow(HwndOf(owner)) : nullptr)
    if (X11Of(o).overrideRedirect && o->visible && o->mapped && !o->destroying) x11::GrabInput(o);
}

void X11Backend::SetTitle(NativeWindow window, const std::string& utf8) {
  SetTitleProperties(XidOfNative(window), utf8);
}

bool X11Backend::GrabInput(NativeWindow window, int timeoutMs) {
  (void)window;
  return GrabScreenInput(static_cast<DWORD>(std::max(0, timeoutMs)));
}

void X11Backend::ReleaseInput() { x11::ReleaseInputGrabs(); }
void X11Backend::RememberFocus() { AskInputFocus(); }
void X11Backend::RestoreFocus() { GiveBackInputFocus(); }

bool X11Backend::ClaimSingleInstance(const char* name) {
  return ClaimSelections(name);
}

bool X11Backend::DisplayAsleep() { return x11::DisplayAsleep(); }

bool X11Backend::HostHidden(NativeWindow window) {
  auto it = state_.windows.find(XidOfNative(window));
  return it != state_.windows.end() && it->second.foreignParent &&
         HostUnmapped(XidOfNative(window), it->second);
}

void X11Backend::SetCursor(NativeWindow window, backend::CursorShape shape) {
  DefineCursor(XidOfNative(window), shape);
}

void X11Backend::Flush() {
  if (Display* dpy = ConnectionIfOpen()) XFlush(dpy);
}

std::unique_ptr<gdi::WindowSurface> X11Backend::CreateSurface(NativeWindow window) {
  if (!window) return std::make_unique<X11Surface>(nullptr, Root());
  ::Window xid = XidOfNative(window);
  // On another screen nothing is drawn: the server shows the brush's colour.
  ::Window drawable = X11Of(xid).screen >= 0 ? 0 : xid;
  return std::make_unique<X11Surface>(HwndOf(xid), drawable);
}

std::unique_ptr<gdi::BitmapMemory> X11Backend::AllocateBitmap(int width, int height) {
  return AllocateBitmapMemory(width, height);
}

bool X11Backend::Present(NativeWindow window, const backend::PixelSource& bitmap,
                         const std::vector<backend::Rect>& changed, int dstX, int dstY) {
  gdi::BitmapPixels source;
  source.pixels = bitmap.pixels;
  source.width = bitmap.width;
  source.height = bitmap.height;
  source.stride = bitmap.stride;
  std::vector<gdi::Rect> rects;
  rects.reserve(changed.size());
  for (const backend::Rect& r : changed) rects.push_back({r.x, r.y, r.width, r.height});
  return PresentPixels(XidOfNative(window), source, rects, dstX, dstY);
}

void X11Backend::Wait(std::chrono::nanoseconds timeout,
                      const std::function<void(const backend::Event&)>& deliver) {
  state_.deliver = &deliver;
  const Nanos ns = timeout.count();
  if (ns == 0) {
    ProcessPendingEvents();
    RaiseCoveredTopmost();
    DeliverCaughtSignals();
    Flush();
  } else {
    // Until an X event, the time given or the next raise of a covered cover.
    Nanos wait = ns;
    if (int raise = RaiseCoveredTopmost(); raise >= 0) {
      Nanos until = static_cast<Nanos>(raise) * 1'000'000;
      wait = wait < 0 ? until : std::min(wait, until);
    }
    WaitForEvents(wait);
  }
  state_.deliver = nullptr;
}

}  // namespace kelvane::user::x11
