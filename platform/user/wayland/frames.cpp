// Frames: the compositor says when it wants a window's next frame (a frame
// callback with each commit), and it says nothing while the window cannot be
// seen (on a workspace not shown, minimised, on a monitor that is off). A
// frame asked for and not wanted within kOverdue is taken as the window
// hidden: kCoveredWhole, so that the layer above stops drawing it, and
// kUncovered (then kFrameWanted) once the compositor wants a frame again.
#include "platform/user/wayland/wayland_state.h"

namespace kelvane::user::wayland {

namespace {

// Several frames of the slowest monitor, and well over a compositor's
// latency under load.
constexpr std::chrono::milliseconds kOverdue{250};

void Report(Window& w, Event::Type type) {
  Event e;
  e.type = type;
  e.window = w.id;
  Queue(*w.state, e);
}

// Whether the window waits for a frame callback that it has not yet been
// reported hidden for.
bool Waiting(const Window& w) {
  return w.frameCallback && w.mapRequested && !w.closed && !w.reportedHidden;
}

void OnFrameCallback(void* data, wl_callback* callback, std::uint32_t) {
  Window& w = *static_cast<Window*>(data);
  wl_callback_destroy(callback);
  w.frameCallback = nullptr;
  if (w.closed || !w.mapRequested) return;
  if (w.reportedHidden) {
    w.reportedHidden = false;
    Report(w, Event::Type::kUncovered);
  }
  w.frameWanted = true;
  Report(w, Event::Type::kFrameWanted);
}

const wl_callback_listener kFrameListener = {OnFrameCallback};

}  // namespace

void RequestFrame(Window& w) {
  if (w.frameCallback) return;
  w.frameCallback = wl_surface_frame(w.surface);
  wl_callback_add_listener(w.frameCallback, &kFrameListener, &w);
  w.frameAskedAt = std::chrono::steady_clock::now();
}

void ForgetFrame(Window& w) {
  if (w.frameCallback) wl_callback_destroy(w.frameCallback);
  w.frameCallback = nullptr;
  w.reportedHidden = false;
}

std::chrono::nanoseconds UntilFrameOverdue(State& s) {
  auto now = std::chrono::steady_clock::now();
  std::chrono::nanoseconds soonest{-1};
  for (auto& [id, w] : s.windows) {
    if (!Waiting(*w)) continue;
    auto left = std::max(std::chrono::nanoseconds{0}, w->frameAskedAt + kOverdue - now);
    if (soonest.count() < 0 || left < soonest) soonest = left;
  }
  return soonest;
}

void ReportOverdueFrames(State& s) {
  auto now = std::chrono::steady_clock::now();
  for (auto& [id, w] : s.windows) {
    if (!Waiting(*w) || now < w->frameAskedAt + kOverdue) continue;
    w->reportedHidden = true;
    w->frameWanted = false;
    Report(*w, Event::Type::kCoveredWhole);
  }
}

}  // namespace kelvane::user::wayland
