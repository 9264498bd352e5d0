// The part of the layer's state that belongs to the X connection and its
// extensions: the connection and what was learnt of it, the questions sent
// without waiting, the colours and shared segments made on it. Kept apart
// from the Win32 types (Xlib's internal headers and the DPMS extension's
// have a BOOL of their own); it lives in the layer's one state object
// (x11_state.h, layer_state.cpp).
#pragma once

#include <X11/Xlib.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <map>
#include <string>
#include <vector>

#include "platform/user/x11/display.h"

namespace kelvane::user::x11 {

class ErrorTrap;
class RelaySet;
class SharedImage;

// display.cpp: the layout's questions, sent without waiting (AskLayout) and
// read when the answer is needed (CollectLayout).
struct LayoutQuestion {
  bool asked = false;
  bool version = false;   // RandR's version is asked too
  bool monitors = false;  // and the monitors
  xcb_randr_query_version_cookie_t versionCookie{};
  std::vector<xcb_get_geometry_cookie_t> roots;  // by screen number
  xcb_randr_get_monitors_cookie_t monitorsCookie{};
  unsigned int last = 0;  // the sequence of the last question
};

// display.cpp: the connection.
struct ConnectionState {
  Display* display = nullptr;
  Atoms atoms{};
  std::vector<ErrorTrap*> traps;  // the traps alive, oldest first
  int screen = -1;                // -1: the display's default screen
  unsigned long answered = 0;     // the last request answered through XCB
  // ScreenAtoms: those known, and those to intern as the connection opens.
  std::map<std::string, std::vector<Atom>> screenAtoms;
  std::vector<std::string> screenAtomsWanted;
  LayoutQuestion question;
  int randrMonitors = -1;     // RandR 1.5: unknown (-1), no (0), yes (1)
  DisplayLayout layout;       // as last read
  bool layoutRead = false;
  bool layoutStale = false;   // an event said it changed since
  DisplayLayout reported;     // as DisplayLayoutChanged last told
};

// extensions.cpp: RENDER's version and formats, asked with the layout's
// questions; and the event bases by extension of the connection `display`
// (read for every event, and inside Xlib's queue searches, where nothing may
// ask XCB).
struct PictureQuestion {
  xcb_connection_t* connection = nullptr;
  bool asked = false;
  xcb_render_query_version_cookie_t version{};
  xcb_render_query_pict_formats_cookie_t formats{};
  bool known = false;
  unsigned int argb = 0;
};
struct EventBases {
  Display* display = nullptr;
  int base[5] = {};
};

// lookup.cpp: the last foreign window found, and its screen.
struct KnownWindow {
  Display* display = nullptr;
  ::Window xid = 0;
  int screen = 0;
};

// pixels.cpp: the colours allocated on a colormap that is not TrueColor. A
// frame has a handful of colours, so a short list searched in order is all
// the cache needs.
struct AllocatedColour {
  unsigned int rgb;
  unsigned long pixel;
  bool owned;  // a cell of ours to free (not the black or white fallback)
};
struct ColourCache {
  Display* display = nullptr;
  Colormap colormap = 0;
  std::vector<AllocatedColour> colours;
};

// shm.cpp: the shared images alive (for matching completion events) and the
// relay sets (told of their relays' completions); the connection the
// segments were attached on, and its completion event type.
struct SharedMemoryState {
  std::vector<SharedImage*> live;
  std::vector<RelaySet*> relaySets;
  Display* display = nullptr;
  int completion = -1;
};

// dpms.cpp: the question asked of the connection `display`, and the last answer.
struct PowerState {
  Display* display = nullptr;
  bool checked = false;  // whether the extension is known to be there or not
  bool extension = false;
  bool asked = false;
  unsigned int question = 0;  // its sequence number
  bool asleep = false;
};

struct ConnectionParts {
  ConnectionState connection;
  PictureQuestion pictures;
  EventBases eventBases;
  PowerState power;
  KnownWindow lastFound;
  ColourCache colours;
  SharedMemoryState sharedMemory;
};

// The connection's part of the layer's state (made on first use, with the
// rest of it).
ConnectionParts& X11Connection();

}  // namespace kelvane::user::x11
