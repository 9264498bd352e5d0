// Questions about windows that may be another client's: whether an id is a
// window, its parent and client size, and the search by class and title.
#include "platform/user/x11/lookup.h"

#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/user/classes.h"
#include "platform/user/text.h"
#include "platform/user/window_record.h"
#include "platform/user/window_tree.h"
#include "platform/user/x11/connection_state.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/x11_window.h"

namespace kelvane::user::x11 {

namespace {


}  // namespace

bool QueryForeignWindow(::Window xid, int* width, int* height, int* screen) {
  if (xid == 0 || xid > 0x1FFFFFFFul) return false;  // X ids have 29 bits
  Display* dpy = Connection();
  ErrorTrap trap;
  XWindowAttributes attrs;
  Status ok = XGetWindowAttributes(dpy, xid, &attrs);
  if (trap.Errors() || !ok) return false;
  if (width) *width = attrs.width;
  if (height) *height = attrs.height;
  X11Connection().lastFound = KnownWindow{dpy, xid, XScreenNumberOfScreen(attrs.screen)};
  if (screen) *screen = X11Connection().lastFound.screen;
  return true;
}

bool ForeignWindowScreen(::Window xid, int* screen) {
  // A window's screen is its own for its whole life: the last window found
  // (a host looked at just before a window is made in it) is not asked
  // about again.
  if (X11Connection().lastFound.display == Connection() && X11Connection().lastFound.xid == xid && xid != 0) {
    *screen = X11Connection().lastFound.screen;
    return true;
  }
  return QueryForeignWindow(xid, nullptr, nullptr, screen);
}


}  // namespace kelvane::user::x11

using namespace kelvane::user;
using namespace kelvane::user::x11;

BOOL WINAPI IsWindow(HWND hWnd) {
  if (!hWnd) return FALSE;
  if (FindWindow(hWnd)) return TRUE;
  if (!LayerOnX11()) return FALSE;
  return QueryForeignWindow(XidOf(hWnd), nullptr, nullptr) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  if (WindowRecord* w = FindWindow(hWnd)) {
    for (const WindowRecord* p = w; p;) {
      if (!p->visible) return FALSE;
      if (!p->child || p->foreignParent) break;
      p = FindWindow(p->parent);
    }
    return TRUE;
  }
  if (!hWnd || XidOf(hWnd) > 0x1FFFFFFFul || !LayerOnX11()) return FALSE;
  Display* dpy = Connection();
  ErrorTrap trap;
  XWindowAttributes attrs;
  Status ok = XGetWindowAttributes(dpy, XidOf(hWnd), &attrs);
  return !trap.Errors() && ok && attrs.map_state == IsViewable ? TRUE : FALSE;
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
  if (!hWnd || !LayerOnX11() || !QueryForeignWindow(XidOf(hWnd), &width, &height)) return FALSE;
  *lpRect = RECT{0, 0, width, height};
  return TRUE;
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
::Window SearchTopLevelOn(Display* dpy, ::Window rootWindow, const char* cls,
                          const std::string* titleUtf8) {
  std::vector<::Window> children = ChildrenOf(dpy, rootWindow);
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

// Every screen of the display, ours first.
::Window SearchTopLevel(Display* dpy, const char* cls, const std::string* titleUtf8) {
  if (::Window found = SearchTopLevelOn(dpy, Root(), cls, titleUtf8)) return found;
  for (int s = 0; s < ScreenCount(dpy); ++s)
    if (s != ScreenNumber())
      if (::Window found = SearchTopLevelOn(dpy, RootWindow(dpy, s), cls, titleUtf8))
        return found;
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
  // Then the top-level windows of other processes, where they can be seen.
  if (!LayerOnX11()) return nullptr;
  Display* dpy = Connection();
  std::string titleUtf8;
  if (lpWindowName) titleUtf8 = Cp932ToUtf8(lpWindowName);
  ErrorTrap trap;
  ::Window found = SearchTopLevel(dpy, lpClassName, lpWindowName ? &titleUtf8 : nullptr);
  return found ? HwndOf(found) : nullptr;
}
