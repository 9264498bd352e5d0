// X's part of one of our windows, beside the layer's record of it: the X id
// is the HWND, and X11Of finds the rest by it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "platform/user/window_record.h"
#include "platform/win32.h"

namespace kelvane::user::x11 {

struct X11Window {
  bool child = false;          // a subwindow of ours or of another client's window
  bool foreignParent = false;  // in another client's window
  ::Window host = 0;           // a child's parent
  ::Window owner = 0;          // a top-level window's owner (its top-level window)
  bool raised = false;         // mapped above its siblings (popups)
  bool shown = false;          // mapped by us (and not withdrawn since)
  bool gone = false;           // destroyed on the server already
  bool overrideRedirect = false;  // top-most popups: placed by us, not the window manager
  bool grabbing = false;          // holds the keyboard and pointer grabs
  // Holds the keyboard grab: keys come to it wherever the focus is, so it
  // stays the active window when another client moves the focus.
  bool keyboardGrabbed = false;
  // A top-most popup another client moved, resized, shaped or (a cover)
  // unmapped: put back by the next pass (places.cpp).
  bool misplaced = false;
  // The display's other X screen it lives on (screens.cpp), or -1: ours.
  int screen = -1;
  // In another program's window: whether the host (or an ancestor) was
  // unmapped at the last answer, and the question asked since (visibility.cpp).
  bool hostUnmapped = false;
  bool hostAsked = false;
  unsigned int hostQuestion = 0;

};

inline HWND HwndOf(::Window xid) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(xid));
}
inline ::Window XidOf(HWND hwnd) {
  return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// X's part of our window `w`, or of the window of that X id (made on first
// use; let go when the window is destroyed).
X11Window& X11Of(::Window xid);
inline X11Window& X11Of(const WindowRecord* w) { return X11Of(XidOf(w->hwnd)); }

}  // namespace kelvane::user::x11
