// The connection: connecting, the compositor's globals, failures, and the
// wait for events.
#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/user/wayland/wayland_backend.h"
#include "platform/user/wayland/wayland_state.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace kelvane::user::wayland {

namespace {

// Keeps one Wayland connection and turns what arrives on it into a queue of events. Connect binds
// the globals OnGlobal is told of and refuses a compositor lacking the essential ones; Wait then
// flushes, sleeps in poll, reads, dispatches to the listeners and hands the queued events to the
// caller. They share one State, where Fail records the first failure and queues it behind the
// other events. After a failure Wait no longer sleeps or reads, and Disconnect has to run before
// Connect can open a new connection.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  State& s = *static_cast<State*>(data);
  // Binds at the lower of the offered version and the highest one handled here: a compositor
  // offering xdg_wm_base 5 gets 2, one offering 1 gets 1. Asking for more than is offered is a
  // protocol error, which ends the connection.
  auto bind = [&](const wl_interface* iface, std::uint32_t highest) {
    return wl_registry_bind(registry, name, iface, std::min(version, highest));
  };
  // An older compositor matches no branch, so s.compositor stays null and Connect names it as
  // missing.
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
    // 4: damage in buffer coordinates.
    s.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
    s.subcompositor = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    s.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    s.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(s.wmBase, &kWmBaseListener, &s);
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    s.outputManager =
        static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
    // Globals arrive in no fixed order, so monitors announced before this manager are caught up
    // here.
    for (auto& output : s.outputs) AddXdgOutput(s, *output);
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    s.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
    s.decorationManager =
        static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    AddOutput(s, name, version);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !s.seat.seat) {
    // The first seat is the user's; further seats are left alone.
    BindSeat(s, name, version);
  }
}

void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  State& s = *static_cast<State*>(data);
  RemoveOutput(s, name);
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// Must run while the display still exists. EPROTO carries details of the object concerned, whose
// interface may be null; an error of 0 is worded as a broken pipe (EPIPE).
std::string ConnectionError(wl_display* display) {
  int err = wl_display_get_error(display);
  if (err == EPROTO) {
    const wl_interface* iface = nullptr;
    std::uint32_t id = 0;
    std::uint32_t code = wl_display_get_protocol_error(display, &iface, &id);
    return "the Wayland compositor reported protocol error " + std::to_string(code) + " on " +
           (iface ? iface->name : "an object");
  }
  return std::string("lost the connection to the Wayland compositor: ") +
         std::strerror(err ? err : EPIPE);
}

int MakeWakeTimer() {
  // The boot-time clock goes on while the system sleeps: a wait across a
  // suspend ends when the system resumes.
  int fd = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  return fd >= 0 ? fd : timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
}

// Arms the wake timer for `timeout` (negative: no limit, 0: no wait) and
// gives poll's own timeout and how many of the two descriptors to watch. On
// a system without the timer, poll's millisecond timeout stands in for it.
int ArmWait(State& s, std::chrono::nanoseconds timeout, nfds_t* count) {
  *count = 1;
  // Zero has to return before the timer is set, since an it_value of zero would disarm it and the
  // wait would have no end.
  if (timeout.count() == 0) return 0;
  if (timeout.count() < 0) return -1;
  constexpr std::int64_t kSecond = 1'000'000'000;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(timeout.count() / kSecond);
  when.it_value.tv_nsec = static_cast<long>(timeout.count() % kSecond);
  if (s.wakeTimer >= 0 && timerfd_settime(s.wakeTimer, 0, &when, nullptr) == 0) {
    *count = 2;
    return -1;
  }
  // Rounded up so that poll does not wake before the time: 1,500,000 ns gives 2 ms, where rounding
  // down would give 1. The cap keeps the value within an int; a longer wait ends early.
  return static_cast<int>(std::min<std::int64_t>((timeout.count() + 999'999) / 1'000'000, 1 << 30));
}

// Hands out the queued events of what was read; a failure is reported only
// once.
void HandOut(State& s, const std::function<void(const Event&)>& deliver) {
  if (s.failure.empty()) {
    SettleKeyboard(s);
    ReportOverdueFrames(s);
  }
  while (!s.events.empty()) {
    // Taken off the queue before delivery, so the callback may queue more events, which this loop
    // also hands out, or disconnect, which replaces the queue.
    Event e = std::move(s.events.front());
    s.events.pop_front();
    if (e.type == Event::Type::kConnectionLost) {
      if (s.failureReported) continue;
      s.failureReported = true;
    }
    deliver(e);
  }
}

}  // namespace

// Only the first reason is kept, as later errors tend to follow from it. A non-empty s.failure is
// what marks the connection as failed, so `why` must not be empty.
void Fail(State& s, const std::string& why) {
  if (!s.failure.empty()) return;
  s.failure = why;
  Event e;
  e.type = Event::Type::kConnectionLost;
  e.text = why;
  s.events.push_back(e);
}

bool CheckDisplay(State& s) {
  if (!s.failure.empty()) return false;
  if (!s.display) return false;
  if (wl_display_get_error(s.display) != 0) Fail(s, ConnectionError(s.display));
  return s.failure.empty();
}

void Queue(State& s, Event event) { s.events.push_back(std::move(event)); }

Window* FindWindow(State& s, NativeWindow id) {
  auto it = s.windows.find(id);
  return it == s.windows.end() ? nullptr : it->second.get();
}

Window* WindowOfSurface(State& s, wl_surface* surface) {
  if (!surface) return nullptr;
  for (auto& [id, w] : s.windows)
    if (w->surface == surface) return w.get();
  return nullptr;
}

WaylandBackend::WaylandBackend() : state_(std::make_unique<State>()) {}

WaylandBackend::~WaylandBackend() {
  Disconnect();
  if (state_->instanceLock >= 0) close(state_->instanceLock);
}

void WaylandBackend::Flush() {
  if (state_->display) wl_display_flush(state_->display);
}

bool WaylandBackend::connected() const { return state_->display != nullptr; }
bool WaylandBackend::HasLayerShell() const { return state_->layerShell != nullptr; }
bool WaylandBackend::HasServerDecorations() const { return state_->decorationManager != nullptr; }
const std::string& WaylandBackend::Failure() const { return state_->failure; }

bool WaylandBackend::Connect(std::string* whyNot) {
  State& s = *state_;
  if (s.display) return true;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  s.display = wl_display_connect(nullptr);
  if (!s.display) {
    // Saved at once, since the string building and getenv calls below may change errno.
    int err = errno;
    *whyNot = std::string("cannot connect to the Wayland compositor") +
              (name && *name ? std::string(" ") + name : std::string()) + ": " +
              (std::getenv("XDG_RUNTIME_DIR") || (name && name[0] == '/')
                   ? std::strerror(err ? err : ENOENT)
                   : "XDG_RUNTIME_DIR is not set");
    return false;
  }
  s.registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(s.registry, &kRegistryListener, &s);
  // The globals, then what the monitors and the seat say about themselves.
  if (wl_display_roundtrip(s.display) < 0 || wl_display_roundtrip(s.display) < 0) {
    *whyNot = ConnectionError(s.display);
    Disconnect();
    return false;
  }
  const char* missing = !s.compositor ? "wl_compositor (version 4)"
                        : !s.shm      ? "wl_shm"
                        : !s.wmBase   ? "xdg_wm_base"
                                      : nullptr;
  if (missing) {
    *whyNot = std::string("the Wayland compositor does not offer ") + missing;
    Disconnect();
    return false;
  }
  s.outputsRead = true;
  s.wakeTimer = MakeWakeTimer();
  return true;
}

// Objects go before the connection that carries them, and windows before the globals they depend
// on. Without a display there is nothing to do, so a second call has no effect.
void WaylandBackend::Disconnect() {
  State& s = *state_;
  if (!s.display) return;
  while (!s.windows.empty()) Destroy(s.windows.begin()->first);
  ReleaseCursors(s);
  ReleaseSeat(s);
  while (!s.outputs.empty()) RemoveOutput(s, s.outputs.front()->globalName);
  ReleaseDecorations(s);
  if (s.decorationManager) zxdg_decoration_manager_v1_destroy(s.decorationManager);
  if (s.layerShell) {
    // The destroy request exists from version 3 on; for older ones only the client's own proxy is
    // freed.
    if (zwlr_layer_shell_v1_get_version(s.layerShell) >= 3)
      zwlr_layer_shell_v1_destroy(s.layerShell);
    else
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s.layerShell));
  }
  if (s.outputManager) zxdg_output_manager_v1_destroy(s.outputManager);
  if (s.wmBase) xdg_wm_base_destroy(s.wmBase);
  if (s.shm) wl_shm_destroy(s.shm);
  if (s.subcompositor) wl_subcompositor_destroy(s.subcompositor);
  if (s.compositor) wl_compositor_destroy(s.compositor);
  if (s.registry) wl_registry_destroy(s.registry);
  wl_display_flush(s.display);
  wl_display_disconnect(s.display);
  if (s.wakeTimer >= 0) close(s.wakeTimer);
  // The lock and the two wake functions outlast a connection, so they are carried across the
  // reset, which also drops queued events and the failure.
  int lock = s.instanceLock;
  std::function<int()> wakeFd = std::move(s.extraWakeFd);
  std::function<void()> afterWait = std::move(s.afterWait);
  s = State();
  s.instanceLock = lock;
  s.extraWakeFd = std::move(wakeFd);
  s.afterWait = std::move(afterWait);
}

// `fd` is called anew before each poll and may give -1 for none. `then` runs after every hand-out,
// whatever ended the wait and also after a failure; either function may be empty.
void WaylandBackend::AlsoWakeOn(std::function<int()> fd, std::function<void()> then) {
  state_->extraWakeFd = std::move(fd);
  state_->afterWait = std::move(then);
}

// Makes one round and returns, possibly before `timeout` is over and with nothing delivered, so a
// caller waiting for a moment has to check the time itself.
void WaylandBackend::Wait(std::chrono::nanoseconds timeout,
                          const std::function<void(const Event&)>& deliver) {
  State& s = *state_;
  auto handOut = [&] {
    HandOut(s, deliver);
    if (s.afterWait) s.afterWait();
  };
  if (!s.display || !s.failure.empty()) {
    handOut();
    return;
  }
  // Events already read but not yet handled come first: handle them, and
  // wait only when nothing is at hand.
  while (wl_display_prepare_read(s.display) != 0) {
    if (wl_display_dispatch_pending(s.display) < 0) break;
  }
  if (!CheckDisplay(s)) {
    handOut();
    return;
  }
  if (!s.events.empty()) {
    // Takes back the read announced by prepare_read, as other threads' reads would otherwise wait
    // for it.
    wl_display_cancel_read(s.display);
    wl_display_flush(s.display);
    handOut();
    return;
  }

  // What we asked of the compositor goes out before we wait for its answer;
  // a full socket is waited on as well.
  bool flushed = true;
  if (wl_display_flush(s.display) < 0) {
    int err = errno;
    if (err == EAGAIN) {
      // The rest stays in libwayland's buffer: POLLOUT ends the poll once there is room, and the
      // flush after dispatching sends it.
      flushed = false;
    } else {
      wl_display_cancel_read(s.display);
      Fail(s, std::string("lost the connection to the Wayland compositor: ") + std::strerror(err));
      handOut();
      return;
    }
  }
  int extra = s.extraWakeFd ? s.extraWakeFd() : -1;
  pollfd fds[3] = {{wl_display_get_fd(s.display),
                    static_cast<short>(POLLIN | (flushed ? 0 : POLLOUT)), 0},
                   {s.wakeTimer, POLLIN, 0},
                   {extra, POLLIN, 0}};
  // A frame that may become overdue meanwhile ends the wait then.
  auto overdue = UntilFrameOverdue(s);
  // With 1 s asked for and a frame requested 100 ms ago, the 250 ms limit leaves 150 ms, so that
  // becomes the wait and HandOut then reports the frame. A negative `overdue` means no frame is
  // pending; a negative `timeout` yields to any limit.
  if (overdue.count() >= 0 && (timeout.count() < 0 || overdue < timeout)) timeout = overdue;
  nfds_t count = 1;
  int pollTimeout = ArmWait(s, timeout, &count);
  // Kept apart because count becomes 3 with the extra descriptor, whether or not the timer was
  // armed.
  const nfds_t armed = count;
  // The extra descriptor goes last; an unused timer slot is then ignored (-1).
  if (extra >= 0) {
    if (count == 1) fds[1].fd = -1;
    count = 3;
  }
  int ready = poll(fds, count, pollTimeout);
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    // read_events also takes the hang-up: it fails and the display's error says why.
    if (wl_display_read_events(s.display) < 0) Fail(s, ConnectionError(s.display));
  } else {
    wl_display_cancel_read(s.display);
  }
  if (armed == 2) {
    itimerspec off{};
    // Setting the timer also clears an expiry nobody has read, which would leave the descriptor
    // readable.
    timerfd_settime(s.wakeTimer, 0, &off, nullptr);
  }
  if (s.failure.empty() && wl_display_dispatch_pending(s.display) < 0)
    Fail(s, ConnectionError(s.display));
  CheckDisplay(s);
  // Sends what the listeners asked for, such as OnPing's pong, without leaving it to the next
  // round.
  if (s.failure.empty()) wl_display_flush(s.display);
  handOut();
}

}  // namespace kelvane::user::wayland
