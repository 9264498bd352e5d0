// SIGTERM, SIGHUP and SIGINT turned into WM_CLOSE for one window, so that a
// program asked to end by a signal ends the way input ends it (its windows
// destroyed, grabs released, the focus given back), and then by that signal.
// The handler only notes the signal and wakes the message loop through a
// pipe; the loop posts the close.
#include "platform/user/x11/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/user/layer_state.h"
#include "platform/user/window_record.h"
#include "platform/user/x11/display.h"
#include "platform/win32_extras.h"

namespace kelvane::user::x11 {

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t g_caught = 0;
int g_wake[2] = {-1, -1};
HWND g_target = nullptr;
bool g_delivered = false;

extern "C" void OnTerminationSignal(int sig) {
  if (!g_caught) g_caught = sig;
  int saved = errno;
  if (g_wake[1] >= 0) {
    ssize_t ignored = write(g_wake[1], "", 1);
    (void)ignored;
  }
  errno = saved;
}

}  // namespace

int SignalWakeFd() { return g_wake[0]; }

void DeliverCaughtSignals() {
  if (!g_caught || g_delivered) return;
  g_delivered = true;
  char drain[16];
  while (read(g_wake[0], drain, sizeof drain) > 0) {
  }
  if (FindWindow(g_target))
    PostMessageA(g_target, WM_CLOSE, 0, 0);
  else
    PostQuitMessage(0);
}

}  // namespace kelvane::user::x11

namespace kelvane::user {

void CloseOnTerminationSignals(HWND hwnd) {
  using namespace x11;
  g_target = hwnd;
  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  for (int sig : kTerminationSignals) {
    struct sigaction current {};
    // One the caller ignores (nohup) stays ignored.
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kTerminationSignals) sigaddset(&action.sa_mask, other);
    // A second one of the same kind ends the program at once, should the
    // first not get through.
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

int CaughtTerminationSignal() { return x11::g_caught; }

void EndBySignal(int sig) {
  // What the program sent last (the focus given back) is read by the
  // server before the process dies.
  if (!x11::LayerOnX11())
    WindowSystem().Flush();
  else if (Display* dpy = x11::ConnectionIfOpen())
    XSync(dpy, False);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace kelvane::user
