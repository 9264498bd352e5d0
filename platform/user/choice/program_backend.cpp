// The window system the programs run on: X11 or Wayland, as the backend
// choice (backend_choice.h) reads the environment, and X11 alone for the
// modes that live in another X client's window (RunOnX11Only).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/program_name.h"
#include "platform/user/backend_choice.h"
#include "platform/user/layer_state.h"
#include "platform/user/x11/signals.h"
#include "platform/user/x11/x11_backend.h"
#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

bool& X11OnlyWanted() {
  static bool wanted = false;
  return wanted;
}

}  // namespace

void RunOnX11Only() { X11OnlyWanted() = true; }

std::unique_ptr<backend::Backend> MakeBackend() {
  backend::BackendFactory makeX11 = [] { return std::make_unique<x11::X11Backend>(); };
  backend::Choice choice = backend::ChooseBackend(makeX11, X11OnlyWanted(), kelvane::ProgramName());
  if (!choice.backend) {
    std::fprintf(stderr, "%s: %s\n", kelvane::ProgramName(), choice.error.c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  // The termination signals wake the message loop on Wayland too.
  if (choice.system == backend::System::kWayland)
    backend::AlsoWakeOn(*choice.backend, x11::SignalWakeFd, x11::DeliverCaughtSignals);
  return std::move(choice.backend);
}

}  // namespace kelvane::user
