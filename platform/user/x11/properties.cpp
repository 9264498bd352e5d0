// What the window manager reads off a window: titles, size and WM hints,
// class, machine and pid, the program's icon, protocols, window type,
// decorations and state.
#include "platform/user/x11/properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/text.h"
#include "platform/user/x11/display.h"
#include "platform/win32_extras.h"

namespace kelvane::user::x11 {

namespace {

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

}  // namespace

void SetTopLevelProperties(::Window xid, const backend::WindowRequest& want, bool overrideRedirect) {
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();

  XSizeHints* size = XAllocSizeHints();
  size->flags = PSize | (want.explicitPosition ? USPosition : PPosition);
  size->x = want.x;
  size->y = want.y;
  size->width = std::max(1, want.width);
  size->height = std::max(1, want.height);
  if (!want.resizable) {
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
  std::string className = want.className;
  classHint->res_name = instance.data();
  classHint->res_class = className.data();
  XSetWMProperties(dpy, xid, nullptr, nullptr, nullptr, 0, size, hints, classHint);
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
      XSetWMClientMachine(dpy, xid, &machine);
      XFree(machine.value);
    }
  }
  long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, xid, atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  const std::vector<long>& icon = ProgramIconCardinals(dpy);
  if (!icon.empty())
    XChangeProperty(dpy, xid, atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));

  Atom protocols[] = {atoms.wmDeleteWindow, atoms.netWmPing};
  XSetWMProtocols(dpy, xid, protocols, 2);

  const bool owned = want.parent != 0;
  Atom type = owned ? atoms.netWmWindowTypeDialog : atoms.netWmWindowTypeNormal;
  XChangeProperty(dpy, xid, atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  if (owned) XSetTransientForHint(dpy, xid, static_cast<::Window>(want.parent));

  if (!want.decorated && !overrideRedirect) {
    // A popup without a caption: ask the window manager for no decoration.
    long motif[5] = {2 /* decorations field */, 0, 0, 0, 0};
    XChangeProperty(dpy, xid, atoms.motifWmHints, atoms.motifWmHints, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  }
  if (want.keepAbove && !overrideRedirect) {
    Atom above = atoms.netWmStateAbove;
    XChangeProperty(dpy, xid, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&above), 1);
  }
}

void SetTitleProperties(::Window xid, std::string utf8) {
  Display* dpy = Connection();
  const Atoms& atoms = GetAtoms();
  // WM_NAME: STRING when Latin-1 holds it, else COMPOUND_TEXT; UTF8_STRING as
  // the last resort.
  XTextProperty prop{};
  char* list[] = {utf8.data()};
  int r = Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &prop);
  if (r == Success || r > 0) {
    XSetWMName(dpy, xid, &prop);
    XSetWMIconName(dpy, xid, &prop);
    if (prop.value) XFree(prop.value);
  } else {
    XChangeProperty(dpy, xid, XA_WM_NAME, atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  }
  XChangeProperty(dpy, xid, atoms.netWmName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XChangeProperty(dpy, xid, atoms.netWmIconName, atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
}

}  // namespace kelvane::user::x11

namespace kelvane::user {

void SetProgramIcon(IconDrawer draw, std::vector<int> sizes) {
  x11::ProgramIcon& icon = x11::GetProgramIcon();
  icon = x11::ProgramIcon{};
  icon.draw = draw;
  icon.sizes = std::move(sizes);
}

}  // namespace kelvane::user
