// Which window system the programs run on: the X11 backend or the Wayland one.
//
// The rules, in order:
// - KELVANE_BACKEND=x11 or KELVANE_BACKEND=wayland forces that backend; a
//   forced Wayland that cannot connect is an error (no fallback: the user
//   asked for it). Any other value is ignored with a notice.
// - A mode that lives in another X client's window (the saver's preview,
//   the X hosts' conventions) needs X11 (`x11Only`): it gets X11 whatever
//   the variables say, with a notice when Wayland was forced.
// - Otherwise, with WAYLAND_DISPLAY set (or WAYLAND_SOCKET: a connection the
//   compositor handed over when it started the program), Wayland when its
//   compositor can be connected to. When it cannot and DISPLAY is set, X11, with a notice
//   that says why Wayland was not used; without DISPLAY that reason is the
//   error.
// - Without either: X11.
// A build without the Wayland backend always chooses X11 (a forced Wayland
// is then an error).
//
// The Wayland backend is connected while choosing (that is how its
// compositor is known to be reachable): Choice::connected says so, and its
// Connect then returns true at once. The X11 backend is made but not
// connected: its own Connect says what is wrong with DISPLAY.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/user/backend.h"

namespace kelvane::user::backend {

enum class System { kX11, kWayland };

// The variables the choice reads.
struct ChoiceEnvironment {
  std::string forced;          // KELVANE_BACKEND
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  std::string waylandSocket;   // WAYLAND_SOCKET
  static ChoiceEnvironment FromProcess();
};

using BackendFactory = std::function<std::unique_ptr<Backend>()>;

struct Choice {
  std::unique_ptr<Backend> backend;  // null when none can be had
  System system = System::kX11;
  bool connected = false;  // the backend is connected already
  std::string notice;      // one line for standard error, or empty
  std::string error;       // why there is no backend (one line)
};

// The choice between the backends `makeX11` and `makeWayland` makes (an
// empty factory, or one that returns null: that backend is not built).
Choice ChooseBackend(const BackendFactory& makeX11, const BackendFactory& makeWayland,
                     bool x11Only, const ChoiceEnvironment& env);

// The same with this build's Wayland backend and the process's variables;
// the notice, if any, is written to standard error as one line
// "programName: notice".
Choice ChooseBackend(const BackendFactory& makeX11, bool x11Only, const char* programName);

// This build's Wayland backend, or null when it was built without.
std::unique_ptr<Backend> MakeWaylandBackend();

// For a Wayland backend (nothing for another): its Wait also ends when the
// descriptor `fd()` gives (-1: none) is readable, and calls `then` after
// every wait. The signals that end a program wake its loop so.
void AlsoWakeOn(Backend& backend, std::function<int()> fd, std::function<void()> then);

}  // namespace kelvane::user::backend
