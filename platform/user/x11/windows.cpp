// Classes and windows: registration, creation, showing, destruction, and the
// questions about windows (size, parent, lookup by class and title).
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/window_surface.h"
#include "platform/user/text.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"
#include "platform/user_debug.h"

namespace kelvane::user::x11 {

Layer& GetLayer() {
  static Layer layer;
  return layer;
}

WindowRecord* FindWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  Layer& layer = GetLayer();
  auto it = layer.windows.find(XidOf(hwnd));
  return it == layer.windows.end() ? nullptr : it->second.get();
}

std::vector<WindowRecord*> AllWindows() {
  Layer& layer = GetLayer();
  std::vector<WindowRecord*> out;
  for (::Window xid : layer.creationOrder) {
    auto it = layer.windows.find(xid);
    if (it != layer.windows.end()) out.push_back(it->second.get());
  }
  return out;
}

RECT ClientRect(const WindowRecord* w) {
  if (w->iconified) return RECT{0, 0, 0, 0};
  return RECT{0, 0, w->width, w->height};
}

bool CanPaint(const WindowRecord* w) {
  for (const WindowRecord* p = w; p;) {
    if (p->destroying || !p->visible || !p->mapped || !p->exposed || p->iconified) return false;
    if (!p->child || p->foreignParent) break;
    p = FindWindow(p->parent);
  }
  return true;
}

WindowRecord* TopLevelOf(WindowRecord* w) {
  while (w && w->child && !w->foreignParent) {
    WindowRecord* p = FindWindow(w->parent);
    if (!p) break;
    w = p;
  }
  return w;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = FindWindow(hwnd);
  if (!w || !w->cls->proc) return 0;
  Layer& layer = GetLayer();
  ++layer.dispatchDepth;
  LRESULT r = w->cls->proc(hwnd, message, wParam, lParam);
  --layer.dispatchDepth;
  return r;
}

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

// ---- titles ------------------------------------------------------------------

void SetTitleProperties(WindowRecord* w) {
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  std::string utf8 = Cp932ToUtf8(w->title);
  // WM_NAME: STRING when Latin-1 holds it, else COMPOUND_TEXT; UTF8_STRING as
  // the last resort.
  XTextProperty prop{};
  char* list[] = {utf8.data()};
  int r = Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &prop);
  if (r == Success || r > 0) {
    XSetWMName(dpy, w->xid, &prop);
    XSetWMIconName(dpy, w->xid, &prop);
    if (prop.value) XFree(prop.value);
  } else {
    XChangeProperty(dpy, w->xid, XA_WM_NAME, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  }
  XChangeProperty(dpy, w->xid, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XChangeProperty(dpy, w->xid, atoms.netWmIconName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
}

namespace {

std::string Lower(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsAtomName(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

WindowClass* FindClass(LPCSTR name) {
  Layer& layer = GetLayer();
  if (!name) return nullptr;
  if (IsAtomName(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [key, cls] : layer.classes)
      if (cls->atom == atom) return cls.get();
    return nullptr;
  }
  auto it = layer.classes.find(Lower(name));
  return it == layer.classes.end() ? nullptr : it->second.get();
}

// Checks a foreign window id on the server; its size and screen when it is a
// window.
bool QueryForeignWindow(::Window xid, int* width, int* height, int* screen = nullptr) {
  if (xid == 0 || xid > 0x1FFFFFFFul) return false;  // X ids have 29 bits
  Display* dpy = Connection();
  ErrorTrap trap;
  XWindowAttributes attrs;
  Status ok = XGetWindowAttributes(dpy, xid, &attrs);
  if (trap.Errors() || !ok) return false;
  if (width) *width = attrs.width;
  if (height) *height = attrs.height;
  if (screen) *screen = XScreenNumberOfScreen(attrs.screen);
  return true;
}

struct ProgramIcon {
  IconDrawer draw = nullptr;
  std::vector<int> sizes;
  bool drawn = false;
  // _NET_WM_ICON's cardinals: for each size its width, its height, then its
  // pixels. Format-32 property data is an array of long on the client side.
  std::vector<long> cardinals;
};

static ProgramIcon& GetProgramIcon() {
  static ProgramIcon icon;
  return icon;
}

// The icon's property data, drawn on first use; sizes that would make the
// request longer than the server takes are left out.
static const std::vector<long>& ProgramIconCardinals(Display* dpy) {
  ProgramIcon& icon = GetProgramIcon();
  if (icon.drawn || !icon.draw) return icon.cardinals;
  icon.drawn = true;
  long maxRequest = XExtendedMaxRequestSize(dpy);
  if (maxRequest == 0) maxRequest = XMaxRequestSize(dpy);
  const long budget = maxRequest - 64;  // 4-byte units, less the request's header
  std::vector<int> sizes = icon.sizes;
  std::sort(sizes.begin(), sizes.end());
  for (int size : sizes) {
    if (size < 1) continue;
    long n = 2 + static_cast<long>(size) * size;
    if (static_cast<long>(icon.cardinals.size()) + n > budget) break;
    std::vector<std::uint32_t> pixels = icon.draw(size);
    if (pixels.size() != static_cast<std::size_t>(size) * size) continue;
    icon.cardinals.push_back(size);
    icon.cardinals.push_back(size);
    icon.cardinals.insert(icon.cardinals.end(), pixels.begin(), pixels.end());
  }
  return icon.cardinals;
}

void SetTopLevelProperties(WindowRecord* w, const WindowClass* cls, bool explicitPosition,
                           const WindowRecord* owner) {
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();

  XSizeHints* size = XAllocSizeHints();
  size->flags = PSize | (explicitPosition ? USPosition : PPosition);
  size->x = w->x;
  size->y = w->y;
  size->width = std::max(1, w->width);
  size->height = std::max(1, w->height);
  if (!(w->style & WS_THICKFRAME)) {
    size->flags |= PMinSize | PMaxSize;
    size->min_width = size->max_width = size->width;
    size->min_height = size->max_height = size->height;
  }
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = True;
  hints->initial_state = NormalState;
  XClassHint* classHint = XAllocClassHint();
  std::string instance = ProgramName();
  std::string className = cls->name;
  classHint->res_name = instance.data();
  classHint->res_class = className.data();
  XSetWMProperties(dpy, w->xid, nullptr, nullptr, nullptr, 0, size, hints, classHint);
  XFree(size);
  XFree(hints);
  XFree(classHint);

  // WM_CLIENT_MACHINE goes with _NET_WM_PID: the pid means something only on
  // the machine named.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty machine{};
    char* hostList[] = {host};
    if (XStringListToTextProperty(hostList, 1, &machine)) {
      XSetWMClientMachine(dpy, w->xid, &machine);
      XFree(machine.value);
    }
  }
  long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, w->xid, atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  const std::vector<long>& icon = ProgramIconCardinals(dpy);
  if (!icon.empty())
    XChangeProperty(dpy, w->xid, atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));

  Atom protocols[] = {atoms.wmDeleteWindow, atoms.netWmPing};
  XSetWMProtocols(dpy, w->xid, protocols, 2);

  Atom type = owner ? atoms.netWmWindowTypeDialog : atoms.netWmWindowTypeNormal;
  XChangeProperty(dpy, w->xid, atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  if (owner) XSetTransientForHint(dpy, w->xid, TopLevelOf(const_cast<WindowRecord*>(owner))->xid);

  if ((w->style & WS_POPUP) && !w->overrideRedirect && !(w->style & WS_CAPTION)) {
    // A popup without a caption: ask the window manager for no decoration.
    long motif[5] = {2 /* decorations field */, 0, 0, 0, 0};
    XChangeProperty(dpy, w->xid, atoms.motifWmHints, atoms.motifWmHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
  }
  if ((w->exStyle & WS_EX_TOPMOST) && !w->overrideRedirect) {
    Atom above = atoms.netWmStateAbove;
    XChangeProperty(dpy, w->xid, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
  }
}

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
  ErrorTrap trap;
  XSelectInput(Connection(), parent, NoEventMask);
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
  if (w->grabbing) ReleaseInput(w);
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
  if (destroyX) {
    ErrorTrap trap;
    XDestroyWindow(Connection(), w->xid);
  }
  auto it = layer.windows.find(w->xid);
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

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || IsAtomName(wc->lpszClassName) || !*wc->lpszClassName ||
      !wc->lpfnWndProc)
    return 0;
  Layer& layer = GetLayer();
  std::string key = Lower(wc->lpszClassName);
  if (layer.classes.count(key)) return 0;  // already registered
  auto cls = std::make_unique<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  cls->instance = wc->hInstance;
  cls->atom = layer.nextAtom++;
  ATOM atom = cls->atom;
  layer.classes.emplace(key, std::move(cls));
  return atom;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                            DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                            HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  const char* fail = std::getenv(kFailCreateWindowVariable);
  if (fail && std::strcmp(fail, "1") == 0) return nullptr;
  WindowClass* cls = FindClass(lpClassName);
  if (!cls) return nullptr;
  Display* dpy = Connection();
  Layer& layer = GetLayer();

  bool child = (dwStyle & WS_CHILD) != 0;
  WindowRecord* parentRecord = FindWindow(hWndParent);
  bool foreignParent = false;
  ::Window parentXid = Root();
  int parentWidth = 0, parentHeight = 0;
  if (child) {
    if (!hWndParent) return nullptr;
    if (parentRecord) {
      parentXid = parentRecord->xid;
      parentWidth = parentRecord->width;
      parentHeight = parentRecord->height;
    } else if (int screen = 0;
               QueryForeignWindow(XidOf(hWndParent), &parentWidth, &parentHeight, &screen)) {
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
  } else {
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

  auto record = std::make_unique<WindowRecord>();
  WindowRecord* w = record.get();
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
  w->overrideRedirect = !child && (dwStyle & WS_POPUP) && (dwExStyle & WS_EX_TOPMOST);

  XSetWindowAttributes attrs{};
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask;
  // No background: the server leaves exposed areas alone, and erasing is the
  // class brush's business (none: nothing is painted).
  attrs.background_pixmap = None;
  attrs.border_pixel = 0;
  attrs.colormap = DefaultColormap(dpy, ScreenNumber());
  attrs.bit_gravity = NorthWestGravity;
  attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask |
                     FocusChangeMask | EnterWindowMask | LeaveWindowMask;
  // In a foreign parent, key and button presses are left to the host: a
  // client selecting them on the child would keep them from the parent.
  if (!foreignParent)
    attrs.event_mask |= KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                        PointerMotionMask;
  if (w->overrideRedirect) {
    attrs.override_redirect = True;
    attrs.event_mask |= VisibilityChangeMask;
    mask |= CWOverrideRedirect;
  }
  {
    ErrorTrap trap;
    w->xid = XCreateWindow(dpy, parentXid, x, y, static_cast<unsigned>(std::max(1, width)),
                           static_cast<unsigned>(std::max(1, height)), 0,
                           DefaultDepth(dpy, ScreenNumber()), InputOutput, DefaultVisual(dpy, ScreenNumber()),
                           mask, &attrs);
    if (trap.Errors() || !w->xid) return nullptr;
  }
  w->hwnd = HwndOf(w->xid);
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
    XSetClassHint(dpy, w->xid, classHint);
    XFree(classHint);
  }
  SetTitleProperties(w);
  if (foreignParent) {
    ErrorTrap trap;
    // Structure events of the host: its size changes are followed.
    if (layer.watchedParents[parentXid]++ == 0)
      XSelectInput(dpy, parentXid, StructureNotifyMask);
  }

  layer.windows.emplace(w->xid, std::move(record));
  layer.creationOrder.push_back(w->xid);
  if (cls->style & CS_OWNDC) {
    w->ownSurface = std::make_unique<X11Surface>(hwnd, w->xid);
    w->ownDC = kelvane::gdi::CreateWindowDC(w->ownSurface.get());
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
      if (w->grabbing) ReleaseInput(w);
      if (w->child)
        XUnmapWindow(dpy, w->xid);
      else
        XWithdrawWindow(dpy, w->xid, ScreenNumber());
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
          XSetWMHints(dpy, w->xid, hints);
          XFree(hints);
        }
        ShowWindow(hWnd, SW_SHOWNORMAL);
      } else if (!w->child) {
        XIconifyWindow(dpy, w->xid, ScreenNumber());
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
        if (w->overrideRedirect || (w->style & WS_POPUP))
          XMapRaised(dpy, w->xid);
        else
          XMapWindow(dpy, w->xid);
      } else if (w->iconified && nCmdShow == SW_RESTORE) {
        XMapWindow(dpy, w->xid);  // mapping an iconic window restores it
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
  XMoveResizeWindow(dpy, w->xid, X, Y, static_cast<unsigned>(std::max(1, nWidth)),
                    static_cast<unsigned>(std::max(1, nHeight)));
  w->x = X;
  w->y = Y;
  ApplyNewSize(w, nWidth, nHeight);
  if (bRepaint)
    if (WindowRecord* again = FindWindow(hWnd)) Invalidate(again, nullptr, true);
  XFlush(dpy);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  if (!hWnd) return FALSE;
  if (FindWindow(hWnd)) return TRUE;
  return QueryForeignWindow(XidOf(hWnd), nullptr, nullptr) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
  if (WindowRecord* w = FindWindow(hWnd)) return w->parent;
  if (!IsWindow(hWnd)) return nullptr;
  Display* dpy = Connection();
  ErrorTrap trap;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Status ok = XQueryTree(dpy, XidOf(hWnd), &root, &parent, &children, &count);
  if (children) XFree(children);
  if (trap.Errors() || !ok || parent == root) return nullptr;
  return HwndOf(parent);
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  if (WindowRecord* w = FindWindow(hWnd)) {
    *lpRect = ClientRect(w);
    return TRUE;
  }
  int width = 0, height = 0;
  if (!hWnd || !QueryForeignWindow(XidOf(hWnd), &width, &height)) return FALSE;
  *lpRect = RECT{0, 0, width, height};
  return TRUE;
}

int WINAPI GetSystemMetrics(int nIndex) {
  if (nIndex != SM_CXSCREEN && nIndex != SM_CYSCREEN) return 0;
  int x, y, width, height;
  PrimaryMonitor(&x, &y, &width, &height);
  return nIndex == SM_CXSCREEN ? width : height;
}

namespace {

// The window's title as UTF-8, from _NET_WM_NAME or WM_NAME.
bool ReadTitle(Display* dpy, ::Window xid, std::string* title) {
  const Atoms& atoms = GetAtoms();
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, xid, atoms.netWmName, 0, 4096, False, atoms.utf8String, &type,
                         &format, &count, &after, &data) == Success &&
      type == atoms.utf8String && format == 8) {
    title->assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return true;
  }
  if (data) XFree(data);
  XTextProperty prop{};
  if (!XGetWMName(dpy, xid, &prop) || !prop.value) return false;
  char** list = nullptr;
  int n = 0;
  bool ok = false;
  if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &n) >= Success && n > 0 && list) {
    *title = list[0];
    ok = true;
  }
  if (list) XFreeStringList(list);
  XFree(prop.value);
  return ok;
}

bool MatchesForeign(Display* dpy, ::Window xid, const char* cls, const std::string* titleUtf8) {
  if (cls) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, xid, &hint)) return false;
    bool same = hint.res_class && strcasecmp(hint.res_class, cls) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!same) return false;
  }
  if (titleUtf8) {
    std::string title;
    if (!ReadTitle(dpy, xid, &title) || title != *titleUtf8) return false;
  }
  return true;
}

bool HasWmState(Display* dpy, ::Window xid) {
  Atom type = 0;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  int r = XGetWindowProperty(dpy, xid, GetAtoms().wmState, 0, 0, False, AnyPropertyType, &type,
                             &format, &count, &after, &data);
  if (data) XFree(data);
  return r == Success && type != 0;
}

std::vector<::Window> ChildrenOf(Display* dpy, ::Window parent) {
  ::Window root, up, *children = nullptr;
  unsigned int count = 0;
  std::vector<::Window> list;
  if (XQueryTree(dpy, parent, &root, &up, &children, &count) && children)
    list.assign(children, children + count);
  if (children) XFree(children);
  return list;
}

// The client window a window manager's frame holds: the first window with
// WM_STATE below it, a few levels down at most.
::Window ClientInFrame(Display* dpy, ::Window frame, int depth) {
  std::vector<::Window> children = ChildrenOf(dpy, frame);
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (HasWmState(dpy, *it)) return *it;
  if (depth >= 3) return 0;
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (::Window found = ClientInFrame(dpy, *it, depth + 1)) return found;
  return 0;
}

bool IsInputOutput(Display* dpy, ::Window xid) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(dpy, xid, &attrs) && attrs.c_class == InputOutput;
}

// Only where a top-level window can be: the root's children, and the client
// window inside a root child that is a window manager's frame. Windows of
// this API are input-output windows; an input-only one never matches.
::Window SearchTopLevel(Display* dpy, const char* cls, const std::string* titleUtf8) {
  std::vector<::Window> children = ChildrenOf(dpy, Root());
  // Top of the stacking order first.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    ::Window candidate = *it;
    XClassHint hint{};
    if (XGetClassHint(dpy, candidate, &hint)) {
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    } else if (!HasWmState(dpy, candidate)) {
      // No class and no WM_STATE: a window manager's frame, whose client is
      // the top-level window, if it holds one.
      if (::Window client = ClientInFrame(dpy, candidate, 0)) candidate = client;
    }
    if (MatchesForeign(dpy, candidate, cls, titleUtf8) && IsInputOutput(dpy, candidate))
      return candidate;
  }
  return 0;
}

}  // namespace

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  if (lpClassName && IsAtomName(lpClassName)) {
    WindowClass* cls = FindClass(lpClassName);
    if (!cls) return nullptr;
    lpClassName = cls->name.c_str();
  }
  // Our own windows first: exact code page 932 titles.
  for (WindowRecord* w : AllWindows()) {
    if (w->destroying) continue;
    if (lpClassName && strcasecmp(w->cls->name.c_str(), lpClassName) != 0) continue;
    if (lpWindowName && w->title != lpWindowName) continue;
    return w->hwnd;
  }
  // Then the top-level windows of other processes.
  Display* dpy = Connection();
  std::string titleUtf8;
  if (lpWindowName) titleUtf8 = Cp932ToUtf8(lpWindowName);
  ErrorTrap trap;
  ::Window found = SearchTopLevel(dpy, lpClassName, lpWindowName ? &titleUtf8 : nullptr);
  return found ? HwndOf(found) : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) return FALSE;
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  ::Window xid = XidOf(hWnd);
  bool overrideRedirect = false;
  if (WindowRecord* w = FindWindow(hWnd)) {
    w = TopLevelOf(w);
    xid = w->xid;
    overrideRedirect = w->overrideRedirect;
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

HIMC WINAPI ImmAssociateContext(HWND hWnd, HIMC hIMC) {
  // No input method here: the association is only kept, per window.
  static std::map<HWND, HIMC> associations;
  HIMC previous = associations.count(hWnd) ? associations[hWnd] : nullptr;
  associations[hWnd] = hIMC;
  return previous;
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
  for (const x11::MonitorRect& m : x11::ReadDisplayLayout().monitors)
    rects.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
  return rects;
}

BOOL ClaimScreenSelection(const char* name) {
  Layer& layer = GetLayer();
  Display* dpy = Connection();
  std::string full = std::string(name) + "_S" + std::to_string(ScreenNumber());
  Atom atom = XInternAtom(dpy, full.c_str(), False);
  if (layer.selectionOwner && XGetSelectionOwner(dpy, atom) == layer.selectionOwner)
    return TRUE;
  if (!layer.selectionOwner)
    layer.selectionOwner = XCreateWindow(dpy, Root(), -1, -1, 1, 1, 0, 0, InputOnly,
                                         CopyFromParent, 0, nullptr);
  // Looking and taking in one step: no other client runs in between.
  XGrabServer(dpy);
  bool claimed = false;
  if (XGetSelectionOwner(dpy, atom) == 0) {
    XSetSelectionOwner(dpy, atom, layer.selectionOwner, CurrentTime);
    claimed = XGetSelectionOwner(dpy, atom) == layer.selectionOwner;
  }
  XUngrabServer(dpy);
  XFlush(dpy);
  return claimed ? TRUE : FALSE;
}

void SetProgramIcon(IconDrawer draw, std::vector<int> sizes) {
  x11::ProgramIcon& icon = x11::GetProgramIcon();
  icon = x11::ProgramIcon{};
  icon.draw = draw;
  icon.sizes = std::move(sizes);
}

void CloseWindowLayer() {
  Layer& layer = GetLayer();
  layer.selectionOwner = 0;  // goes with the connection
  for (auto& [dc, surface] : layer.dcs) DeleteDC(dc);
  layer.dcs.clear();
  for (auto& [xid, w] : layer.windows)
    if (w->ownDC) DeleteDC(w->ownDC);
  layer.windows.clear();
  layer.graveyard.clear();
  layer.creationOrder.clear();
  layer.watchedParents.clear();
  layer.classes.clear();
  layer.queue.Clear();
  layer.activeWindow = nullptr;
  layer.pointerWindow = nullptr;
  layer.cursorSet = false;
  layer.cursor = nullptr;
  layer.cursorCount = 0;
  ReleaseCursors();
  ForgetMessageBoxClass();
  ReleaseSurfaceGc();
  CloseConnection();
}

}  // namespace kelvane::user
