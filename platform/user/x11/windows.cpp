// A window's life: creation, showing, moving, its size and WM_SIZE, and its
// destruction; the screen's metrics and selection.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/gdi/window_surface.h"
#include "platform/user/text.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/win32_extras.h"

namespace kelvane::user::x11 {

void SendSizeIfChanged(WindowRecord* w, bool force) {
  if (!w->sizeSent && !force) return;
  int type = w->iconified ? SIZE_MINIMIZED : SIZE_RESTORED;
  RECT r = ClientRect(w);
  if (!force && type == w->sentType && r.right == w->sentWidth && r.bottom == w->sentHeight)
    return;
  w->sizeSent = true;
  w->sentType = type;
  w->sentWidth = r.right;
  w->sentHeight = r.bottom;
  Send(w->hwnd, WM_SIZE, static_cast<WPARAM>(type), MAKELPARAM(r.right, r.bottom));
}

void ApplyNewSize(WindowRecord* w, int width, int height) {
  if (width == w->width && height == w->height) return;
  bool widthChanged = width != w->width;
  bool heightChanged = height != w->height;
  w->width = width;
  w->height = height;
  UINT style = w->cls->style;
  // CS_HREDRAW / CS_VREDRAW: a change in that direction repaints everything;
  // otherwise only the newly uncovered part is exposed by the server.
  if ((widthChanged && (style & CS_HREDRAW)) || (heightChanged && (style & CS_VREDRAW)))
    Invalidate(w, nullptr, true);
  SendSizeIfChanged(w, false);
}

namespace {

// Destruction in the order of Windows: WM_DESTROY to the window, then to its
// children; then WM_NCDESTROY to the children and last to the window.
void SendDestroyTree(HWND hwnd) {
  Send(hwnd, WM_DESTROY, 0, 0);
  for (WindowRecord* c : AllWindows())
    if (c->child && !c->foreignParent && c->parent == hwnd && !c->destroying) {
      c->destroying = true;
      SendDestroyTree(c->hwnd);
    }
}

void UnwatchParent(::Window parent) {
  Layer& layer = GetLayer();
  auto it = layer.watchedParents.find(parent);
  if (it == layer.watchedParents.end()) return;
  if (--it->second > 0) return;
  layer.watchedParents.erase(it);
  XSelectInput(Connection(), parent, NoEventMask);  // an error (the parent has gone) is dropped
}

void FinishTree(HWND hwnd, bool destroyX) {
  Layer& layer = GetLayer();
  for (WindowRecord* c : AllWindows())
    if (c->child && !c->foreignParent && c->parent == hwnd) FinishTree(c->hwnd, false);
  WindowRecord* w = FindWindow(hwnd);
  if (!w) return;
  Send(hwnd, WM_NCDESTROY, 0, 0);
  w = FindWindow(hwnd);
  if (!w) return;
  if (w->backend->grabbing) ReleaseInput(w);
  layer.queue.ForgetWindow(hwnd);
  if (layer.activeWindow == hwnd) layer.activeWindow = nullptr;
  if (layer.pointerWindow == hwnd) layer.pointerWindow = nullptr;
  if (w->ownDC) {
    DeleteDC(w->ownDC);
    w->ownDC = nullptr;
  }
  for (auto& [dc, surface] : layer.dcs)
    if (surface->hwnd() == hwnd) surface->Detach();
  if (w->child && w->foreignParent) UnwatchParent(XidOf(w->parent));
  // An answer still to come about the host is not kept for anyone.
  if (w->backend->hostAsked)
    xcb_discard_reply(XGetXCBConnection(Connection()), w->backend->hostQuestion);
  // Errors (the window has gone already) are dropped; the request goes out
  // at once, as the window is gone for everyone when DestroyWindow returns.
  if (destroyX) {
    XDestroyWindow(Connection(), w->backend->xid);
    XFlush(Connection());
  }
  auto it = layer.windows.find(w->backend->xid);
  layer.graveyard.push_back(std::move(it->second));
  layer.windows.erase(it);
  layer.creationOrder.erase(
      std::remove(layer.creationOrder.begin(), layer.creationOrder.end(), XidOf(hwnd)),
      layer.creationOrder.end());
}

}  // namespace

void DestroyRecord(WindowRecord* w, bool serverGone) {
  if (w->destroying) return;
  HWND hwnd = w->hwnd;
  w->destroying = true;
  // Owned windows (message boxes, owned popups) go first.
  for (WindowRecord* o : AllWindows())
    if (!o->child && o->parent == hwnd && !o->destroying) DestroyRecord(o, false);
  SendDestroyTree(hwnd);
  FinishTree(hwnd, !serverGone);
}

}  // namespace kelvane::user::x11


using namespace kelvane::user;
using namespace kelvane::user::x11;

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                            DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                            HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  WindowClass* cls = FindClass(lpClassName);
  if (!cls) return nullptr;
  Display* dpy = Connection();
  Layer& layer = GetLayer();

  bool child = (dwStyle & WS_CHILD) != 0;
  WindowRecord* parentRecord = FindWindow(hWndParent);
  bool foreignParent = false;
  ::Window parentXid = Root();
  if (child) {
    if (!hWndParent) return nullptr;
    if (parentRecord) {
      parentXid = parentRecord->backend->xid;
    } else if (int screen = 0; ForeignWindowScreen(XidOf(hWndParent), &screen)) {
      if (screen != ScreenNumber()) {
        // A host on another screen: the process moves there while it has
        // nothing on this one (a window's visual and colormap are its screen's).
        if (!layer.windows.empty()) return nullptr;
        ReleaseSurfaceGc();
        ReleaseCursors();
        UseScreen(screen);
      }
      foreignParent = true;
      parentXid = XidOf(hWndParent);
    } else {
      return nullptr;
    }
  }

  // Geometry. Sizes are client sizes: the window manager adds its frame
  // outside. CW_USEDEFAULT gives three quarters of the primary monitor,
  // centred on it.
  int x = X, y = Y, width = nWidth, height = nHeight;
  if (child) {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  } else if (width == CW_USEDEFAULT || x == CW_USEDEFAULT) {
    int mx, my, mw, mh;
    PrimaryMonitor(&mx, &my, &mw, &mh);
    if (width == CW_USEDEFAULT) {
      width = mw * 3 / 4;
      height = mh * 3 / 4;
    }
    if (x == CW_USEDEFAULT) {
      x = mx + (mw - width) / 2;
      y = my + (mh - height) / 2;
    }
  }
  width = std::max(0, width);
  height = std::max(0, height);
  // A top-level window inside another X screen's area lives on that screen.
  const int screen = child ? -1 : ScreenAt(x, y);
  const int xScreen = screen >= 0 ? screen : ScreenNumber();
  if (screen >= 0) parentXid = RootWindow(dpy, screen);
  const int xOffset = screen >= 0 ? DesktopOffsetOf(screen) : 0;

  auto record = std::make_unique<WindowRecord>();
  WindowRecord* w = record.get();
  w->backend = std::make_unique<BackendWindow>();
  w->cls = cls;
  w->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
  w->exStyle = dwExStyle;
  w->title = lpWindowName ? lpWindowName : "";
  w->child = child;
  w->foreignParent = foreignParent;
  w->parent = child ? hWndParent : (parentRecord ? parentRecord->hwnd : nullptr);
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  w->backend->overrideRedirect = !child && (dwStyle & WS_POPUP) && (dwExStyle & WS_EX_TOPMOST);
  w->backend->screen = screen;

  XSetWindowAttributes attrs{};
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask;
  // No background: the server leaves exposed areas alone, and erasing is the
  // class brush's business (none: nothing is painted). On another screen,
  // where nothing is drawn, the server shows the brush's colour itself: the
  // stock white brush white, any other black.
  attrs.background_pixmap = None;
  if (screen >= 0) {
    mask = (mask & ~CWBackPixmap) | CWBackPixel;
    attrs.background_pixel = cls->background == GetStockObject(WHITE_BRUSH)
                                 ? WhitePixel(dpy, screen)
                                 : BlackPixel(dpy, screen);
  } else if (cls->background == GetStockObject(BLACK_BRUSH)) {
    // A class brush of stock black: the server shows the window black from
    // the moment it is mapped, as its first paint would, without waiting.
    mask = (mask & ~CWBackPixmap) | CWBackPixel;
    attrs.background_pixel = BlackPixel(dpy, xScreen);
  }
  attrs.border_pixel = 0;
  attrs.colormap = DefaultColormap(dpy, xScreen);
  attrs.bit_gravity = NorthWestGravity;
  attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask |
                     FocusChangeMask | EnterWindowMask | LeaveWindowMask | VisibilityChangeMask;
  // In a foreign parent, key and button presses are left to the host: a
  // client selecting them on the child would keep them from the parent.
  if (!foreignParent)
    attrs.event_mask |= KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                        PointerMotionMask;
  if (w->backend->overrideRedirect) {
    attrs.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  {
    ErrorTrap trap;
    w->backend->xid = XCreateWindow(dpy, parentXid, x - xOffset, y,
                           static_cast<unsigned>(std::max(1, width)),
                           static_cast<unsigned>(std::max(1, height)), 0,
                           DefaultDepth(dpy, xScreen), InputOutput, DefaultVisual(dpy, xScreen),
                           mask, &attrs);
    if (!w->backend->xid) return nullptr;
    // Another program's window may have gone since it was looked at: that is
    // asked (a round trip). Under the root or one of our windows the values
    // are ours and sound, and the window is not waited for.
    if (foreignParent && trap.Errors()) return nullptr;
  }
  w->hwnd = HwndOf(w->backend->xid);
  HWND hwnd = w->hwnd;

  if (!child) {
    SetTopLevelProperties(w, cls, X != CW_USEDEFAULT, parentRecord);
  } else {
    // Children are found by class and title too (FindWindowA of any process).
    XClassHint* classHint = XAllocClassHint();
    std::string instance = ProgramName();
    std::string className = cls->name;
    classHint->res_name = instance.data();
    classHint->res_class = className.data();
    XSetClassHint(dpy, w->backend->xid, classHint);
    XFree(classHint);
  }
  SetTitleProperties(w);
  if (foreignParent) {
    ErrorTrap trap;
    // Structure events of the host: its size changes are followed.
    if (layer.watchedParents[parentXid]++ == 0)
      XSelectInput(dpy, parentXid, StructureNotifyMask);
  }

  layer.windows.emplace(w->backend->xid, std::move(record));
  layer.creationOrder.push_back(w->backend->xid);
  WatchPlace(w);
  if (cls->style & CS_OWNDC) {
    w->backend->ownSurface = std::make_unique<X11Surface>(hwnd, DrawableOf(w));
    w->ownDC = kelvane::gdi::CreateWindowDC(w->backend->ownSurface.get());
  }
  DefineInitialCursor(w);

  CREATESTRUCTA cs{};
  cs.lpCreateParams = lpParam;
  cs.hInstance = hInstance;
  cs.hMenu = hMenu;
  cs.hwndParent = hWndParent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(dwStyle);
  cs.lpszName = lpWindowName;
  cs.lpszClass = lpClassName;
  cs.dwExStyle = dwExStyle;
  if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (WindowRecord* r = FindWindow(hwnd)) DestroyRecord(r, false);
    return nullptr;
  }
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    if (WindowRecord* r = FindWindow(hwnd)) DestroyRecord(r, false);
    return nullptr;
  }
  if (!FindWindow(hwnd)) return nullptr;  // destroyed during creation
  if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  XFlush(dpy);  // the window exists for other clients once this returns
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  DestroyRecord(w, false);
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  Display* dpy = Connection();
  BOOL wasVisible = w->visible ? TRUE : FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      if (!w->visible) break;
      Send(hWnd, WM_SHOWWINDOW, FALSE, 0);
      if (!(w = FindWindow(hWnd))) break;
      w->visible = false;
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      if (w->backend->grabbing) ReleaseInput(w);
      if (w->child)
        XUnmapWindow(dpy, w->backend->xid);
      else
        XWithdrawWindow(dpy, w->backend->xid,
                        w->backend->screen >= 0 ? w->backend->screen : ScreenNumber());
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (!w->visible) {
        if (!w->child) {
          XWMHints* hints = XAllocWMHints();
          hints->flags = InputHint | StateHint;
          hints->input = True;
          hints->initial_state = IconicState;
          XSetWMHints(dpy, w->backend->xid, hints);
          XFree(hints);
        }
        ShowWindow(hWnd, SW_SHOWNORMAL);
      } else if (!w->child) {
        XIconifyWindow(dpy, w->backend->xid, ScreenNumber());
      }
      break;
    default:
      if (!w->visible) {
        Send(hWnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = FindWindow(hWnd))) break;
        w->visible = true;
        w->style |= WS_VISIBLE;
        // The first showing brings the first WM_SIZE, before any paint.
        if (!w->sizeSent) SendSizeIfChanged(w, true);
        if (!(w = FindWindow(hWnd))) break;
        Invalidate(w, nullptr, true);
        if (w->backend->overrideRedirect || (w->style & WS_POPUP))
          XMapRaised(dpy, w->backend->xid);
        else
          XMapWindow(dpy, w->backend->xid);
        // The map goes out now, and while its exposure is on its way the
        // keyboard's map comes back (for a window that takes keys).
        if (!w->foreignParent) {
          XFlush(dpy);
          LoadKeyboardMap();
        }
      } else if (w->iconified && nCmdShow == SW_RESTORE) {
        XMapWindow(dpy, w->backend->xid);  // mapping an iconic window restores it
      }
      break;
  }
  XFlush(dpy);
  return wasVisible;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  WindowRecord* w = FindWindow(hWnd);
  if (!w) return FALSE;
  Display* dpy = Connection();
  nWidth = std::max(0, nWidth);
  nHeight = std::max(0, nHeight);
  XMoveResizeWindow(dpy, w->backend->xid, X - XOffsetOf(w), Y,
                    static_cast<unsigned>(std::max(1, nWidth)),
                    static_cast<unsigned>(std::max(1, nHeight)));
  w->x = X;
  w->y = Y;
  ApplyNewSize(w, nWidth, nHeight);
  if (bRepaint)
    if (WindowRecord* again = FindWindow(hWnd)) Invalidate(again, nullptr, true);
  XFlush(dpy);
  return TRUE;
}
int WINAPI GetSystemMetrics(int nIndex) {
  if (nIndex != SM_CXSCREEN && nIndex != SM_CYSCREEN) return 0;
  int x, y, width, height;
  PrimaryMonitor(&x, &y, &width, &height);
  return nIndex == SM_CXSCREEN ? width : height;
}
namespace kelvane::user {

BOOL GetPrimaryMonitorRect(RECT* rect) {
  if (!rect) return FALSE;
  int x, y, width, height;
  x11::PrimaryMonitor(&x, &y, &width, &height);
  *rect = RECT{x, y, x + width, y + height};
  return TRUE;
}

std::vector<RECT> GetMonitorRects() {
  std::vector<RECT> rects;
  const x11::DisplayLayout& layout = x11::CurrentLayout();
  for (const x11::MonitorRect& m : layout.monitors)
    rects.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
  for (const x11::OtherScreen& o : layout.otherScreens) {
    const x11::MonitorRect& m = o.area;
    rects.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
  }
  return rects;
}

RECT GetScreenArea() {
  const x11::DisplayLayout& layout = x11::CurrentLayout();
  return RECT{0, 0, layout.screenWidth, layout.screenHeight};
}

namespace {

// The owners of `atoms`, asked all at once (one round trip); 0 where there
// is none, or the answer failed.
std::vector<::Window> SelectionOwners(xcb_connection_t* c, const std::vector<Atom>& atoms) {
  std::vector<xcb_get_selection_owner_cookie_t> asked;
  for (Atom atom : atoms)
    asked.push_back(xcb_get_selection_owner(c, static_cast<xcb_atom_t>(atom)));
  std::vector<::Window> owners;
  for (const xcb_get_selection_owner_cookie_t& cookie : asked) {
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, cookie, nullptr);
    owners.push_back(r ? r->owner : 0);
    std::free(r);
  }
  if (!asked.empty()) NoteAnswered(asked.back().sequence);
  return owners;
}

}  // namespace

// The selection `name`_S<n> of every screen n of the display: one saver
// covers them all, so it holds them all.
BOOL ScreenSelectionHeld(const char* name) {
  std::vector<Atom> atoms = ScreenAtoms(name);
  for (::Window owner : SelectionOwners(XGetXCBConnection(Connection()), atoms))
    if (owner != 0) return TRUE;
  return FALSE;
}

BOOL ClaimScreenSelection(const char* name) {
  // Interned with the connection's own atoms when this opens it.
  std::vector<Atom> atoms = ScreenAtoms(name);
  Layer& layer = GetLayer();
  Display* dpy = Connection();
  xcb_connection_t* c = XGetXCBConnection(dpy);
  if (layer.selectionOwner) {
    bool allOurs = true;
    for (::Window owner : SelectionOwners(c, atoms))
      allOurs = allOurs && owner == layer.selectionOwner;
    if (allOurs) return TRUE;
  }
  // The window is made in the same round trip as the looking, and whether
  // it could be made is known with the answer.
  ErrorTrap made;
  if (!layer.selectionOwner)
    layer.selectionOwner = XCreateWindow(dpy, Root(), -1, -1, 1, 1, 0, 0, InputOnly,
                                         CopyFromParent, 0, nullptr);
  made.Stop();
  // Looking and taking in one step: no other client runs in between. Under
  // the grab, a selection that is free is ours once set (at the server's
  // current time, with a window that exists), so the taking is not asked
  // about again.
  xcb_grab_server(c);
  bool free = true;
  for (::Window owner : SelectionOwners(c, atoms)) free = free && owner == 0;
  if (made.Errors()) {
    free = false;
    layer.selectionOwner = 0;
  }
  if (free)
    for (Atom atom : atoms)
      xcb_set_selection_owner(c, static_cast<xcb_window_t>(layer.selectionOwner),
                              static_cast<xcb_atom_t>(atom), XCB_CURRENT_TIME);
  xcb_ungrab_server(c);
  xcb_flush(c);
  return free ? TRUE : FALSE;
}

}  // namespace kelvane::user
