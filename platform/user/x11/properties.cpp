// What the window manager reads off a window: titles, size and WM hints,
// class, machine and pid, protocols, window type, decorations and state.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/user/text.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/layer.h"

namespace kelvane::user::x11 {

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
  XSetWMProperties(dpy, w->backend->xid, nullptr, nullptr, nullptr, 0, size, hints, classHint);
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
      XSetWMClientMachine(dpy, w->backend->xid, &machine);
      XFree(machine.value);
    }
  }
  long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, w->backend->xid, atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  Atom protocols[] = {atoms.wmDeleteWindow, atoms.netWmPing};
  XSetWMProtocols(dpy, w->backend->xid, protocols, 2);

  Atom type = owner ? atoms.netWmWindowTypeDialog : atoms.netWmWindowTypeNormal;
  XChangeProperty(dpy, w->backend->xid, atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  if (owner)
    XSetTransientForHint(dpy, w->backend->xid,
                         TopLevelOf(const_cast<WindowRecord*>(owner))->backend->xid);

  if ((w->style & WS_POPUP) && !w->backend->overrideRedirect && !(w->style & WS_CAPTION)) {
    // A popup without a caption: ask the window manager for no decoration.
    long motif[5] = {2 /* decorations field */, 0, 0, 0, 0};
    XChangeProperty(dpy, w->backend->xid, atoms.motifWmHints, atoms.motifWmHints, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  }
  if ((w->exStyle & WS_EX_TOPMOST) && !w->backend->overrideRedirect) {
    Atom above = atoms.netWmStateAbove;
    XChangeProperty(dpy, w->backend->xid, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
  }
}

}  // namespace kelvane::user::x11

namespace kelvane::user {

using namespace x11;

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
    XSetWMName(dpy, w->backend->xid, &prop);
    XSetWMIconName(dpy, w->backend->xid, &prop);
    if (prop.value) XFree(prop.value);
  } else {
    XChangeProperty(dpy, w->backend->xid, XA_WM_NAME, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  }
  XChangeProperty(dpy, w->backend->xid, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XChangeProperty(dpy, w->backend->xid, atoms.netWmIconName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
}

}  // namespace kelvane::user
