// The choice of backend (backend_choice.h).
#include "platform/user/backend_choice.h"

#include <cstdio>
#include <cstdlib>

#if KELVANE_HAVE_WAYLAND
#include "platform/user/wayland/wayland_backend.h"
#endif

namespace kelvane::user::backend {

namespace {

// An unset variable gives a null pointer, which a std::string must not be built from. Unset and
// empty therefore read the same: WAYLAND_DISPLAY= counts as no Wayland session.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Join("", "b") gives "b" and Join("a", "b") gives "a; b", so the notice stays one line.
std::string Join(const std::string& a, const std::string& b) {
  return a.empty() ? b : a + "; " + b;
}

Choice UseX11(const BackendFactory& makeX11, std::string notice) {
  Choice c;
  c.system = System::kX11;
  // Calling an empty std::function throws, so an empty factory is tested first and ends as a null
  // backend with an error.
  c.backend = makeX11 ? makeX11() : nullptr;
  if (!c.backend) c.error = "this build has no X11 backend";
  c.notice = std::move(notice);
  return c;
}

// The Wayland backend, connected; null with *why when it cannot be had.
std::unique_ptr<Backend> ConnectWayland(const BackendFactory& makeWayland, std::string* why) {
  std::unique_ptr<Backend> b = makeWayland ? makeWayland() : nullptr;
  if (!b) {
    *why = "this build has no Wayland backend";
    return nullptr;
  }
  // On failure the backend is destroyed here; the reason Connect leaves in *why becomes the
  // fallback's notice or the final error.
  if (!b->Connect(why)) return nullptr;
  return b;
}

}  // namespace

ChoiceEnvironment ChoiceEnvironment::FromProcess() {
  return ChoiceEnvironment{Variable("KELVANE_BACKEND"), Variable("WAYLAND_DISPLAY"),
                           Variable("DISPLAY"), Variable("WAYLAND_SOCKET")};
}

Choice ChooseBackend(const BackendFactory& makeX11, const BackendFactory& makeWayland,
                     bool x11Only, const ChoiceEnvironment& env) {
  std::string notice;
  bool forcedWayland = env.forced == "wayland";
  if (env.forced == "x11") return UseX11(makeX11, "");
  if (!env.forced.empty() && !forcedWayland)
    notice = "KELVANE_BACKEND=" + env.forced + " is neither x11 nor wayland: ignored";
  if (x11Only) {
    // Nothing is lost by overwriting: the notice about an unknown value is never set when Wayland
    // is forced.
    if (forcedWayland) notice = "KELVANE_BACKEND=wayland ignored: this mode runs on X11 only";
    return UseX11(makeX11, notice);
  }
  bool waylandSession = !env.waylandDisplay.empty() || !env.waylandSocket.empty();
  if (!forcedWayland && !waylandSession) return UseX11(makeX11, notice);
  // A build without the Wayland backend runs on X11 as it always has.
  if (!forcedWayland && !makeWayland) return UseX11(makeX11, notice);

  std::string why;
  std::unique_ptr<Backend> wayland = ConnectWayland(makeWayland, &why);
  if (wayland) {
    Choice c;
    c.backend = std::move(wayland);
    c.system = System::kWayland;
    c.connected = true;
    c.notice = notice;
    return c;
  }
  // With KELVANE_BACKEND=foo and DISPLAY=:0, the notice holds the ignored value, then why Wayland
  // failed, then "using X11 on :0".
  if (!forcedWayland && !env.display.empty())
    return UseX11(makeX11, Join(notice, why + "; using X11 on " + env.display));
  Choice c;
  // The system is kWayland here although the backend is null, so a caller must test the backend
  // before acting on the system.
  c.system = System::kWayland;
  c.error = why;
  c.notice = notice;
  return c;
}

Choice ChooseBackend(const BackendFactory& makeX11, bool x11Only, const char* programName) {
  BackendFactory makeWayland;
#if KELVANE_HAVE_WAYLAND
  // Left empty in a build without Wayland, which ChooseBackend tells apart from a factory whose
  // backend fails to connect.
  makeWayland = MakeWaylandBackend;
#endif
  Choice c = ChooseBackend(makeX11, makeWayland, x11Only, ChoiceEnvironment::FromProcess());
  if (!c.notice.empty()) std::fprintf(stderr, "%s: %s\n", programName, c.notice.c_str());
  return c;
}

std::unique_ptr<Backend> MakeWaylandBackend() {
#if KELVANE_HAVE_WAYLAND
  return std::make_unique<wayland::WaylandBackend>();
#else
  return nullptr;
#endif
}

void AlsoWakeOn(Backend& backend, std::function<int()> fd, std::function<void()> then) {
#if KELVANE_HAVE_WAYLAND
  // The cast gives null for any other backend, and both callbacks are then dropped.
  if (auto* w = dynamic_cast<wayland::WaylandBackend*>(&backend))
    w->AlsoWakeOn(std::move(fd), std::move(then));
#else
  (void)backend;
  (void)fd;
  (void)then;
#endif
}

}  // namespace kelvane::user::backend
