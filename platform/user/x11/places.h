// Top-most popups stay where they were put.
#pragma once

#include <X11/Xlib.h>

namespace kelvane::user::x11 {

// Asks for the shape changes of a new top-most popup.
void WatchPlace(::Window xid);
// Notes a change another client made to a top-most popup's place (its
// ConfigureNotify and ShapeNotify, a cover's UnmapNotify); true when the
// event is fully handled so (its size is not the window's new size).
bool OnPlaceEvent(const XEvent& event);
// Puts every misplaced top-most popup back: position, size, no border, no
// shape, and a cover mapped again (called by RaiseCoveredTopmost).
void RestorePlaces();

}  // namespace kelvane::user::x11
