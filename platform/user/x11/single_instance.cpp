// One instance on a display: the X selections `name`_S<n> of every screen
// n, claimed all at once or none.
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

#include "platform/user/x11/single_instance.h"
#include "platform/user/layer_state.h"
#include "platform/user/x11/display.h"
#include "platform/user/x11/x11_state.h"
#include "platform/win32_extras.h"

namespace kelvane::user {

using namespace x11;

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
  if (!LayerOnX11()) return WindowSystem().ClaimSingleInstance(name) ? FALSE : TRUE;
  std::vector<Atom> atoms = ScreenAtoms(name);
  for (::Window owner : SelectionOwners(XGetXCBConnection(Connection()), atoms))
    if (owner != 0) return TRUE;
  return FALSE;
}

BOOL OtherProgramsWindowsFound() { return LayerOnX11() ? TRUE : FALSE; }

}  // namespace kelvane::user

namespace kelvane::user::x11 {

bool ClaimSelections(const char* name) {
  // Interned with the connection's own atoms when this opens it.
  std::vector<Atom> atoms = ScreenAtoms(name);
  Display* dpy = Connection();
  xcb_connection_t* c = XGetXCBConnection(dpy);
  if (X11().selectionOwner) {
    bool allOurs = true;
    for (::Window owner : SelectionOwners(c, atoms))
      allOurs = allOurs && owner == X11().selectionOwner;
    if (allOurs) return true;
  }
  // The window is made in the same round trip as the looking, and whether
  // it could be made is known with the answer.
  ErrorTrap made;
  if (!X11().selectionOwner)
    X11().selectionOwner = XCreateWindow(dpy, Root(), -1, -1, 1, 1, 0, 0, InputOnly,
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
    X11().selectionOwner = 0;
  }
  if (free)
    for (Atom atom : atoms)
      xcb_set_selection_owner(c, static_cast<xcb_window_t>(X11().selectionOwner),
                              static_cast<xcb_atom_t>(atom), XCB_CURRENT_TIME);
  xcb_ungrab_server(c);
  xcb_flush(c);
  return free;
}

}  // namespace kelvane::user::x11
