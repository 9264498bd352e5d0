// The programs over a slow link: each runs on a 1920x1080 Xvfb through a
// proxy that delays every byte by DELAY ms each way (tests/support/x_proxy.h)
// and reads the protocol as it passes, with and without MIT-SHM. First the
// floor: what a program that only opens and closes the display with Xlib
// waits for. For `kelvane_saver /s`: the round trips it waits for before its
// first frame, when its grabs, its blank screen and its first frame reach
// the server (from its start), its frames a second, and from a key (xdotool,
// on the server itself) to the desktop showing again and to the process's
// end. For `kelvane_saver /p` (in a 640x480 window of another client): the
// same up to the first frame, then from the host window's destruction to the
// end. For `kelvane`: the same up to the first frame, then from
// WM_DELETE_WINDOW to its end.
//
// usage: build/bench/slow_link [BUILD_DIR] [DELAY_MS] [SECONDS]
//   BUILD_DIR  where kelvane and kelvane_saver were built (default: this build)
//   DELAY_MS   the delay each way (default 100)
//   SECONDS    how long the frames are counted (default 5)
//        build/bench/slow_link --trace DELAY_MS PROGRAM [ARGS...]
//   runs PROGRAM through the proxy until it ends (an argument HOST: the id
//   of another client's window, for /p), then lists its requests
//   and waits (with KELVANE_SLOW_LINK_TRACE_SECONDS=N, SIGTERM ends it after
//   N seconds).
// With KELVANE_SLOW_LINK_DUMP=1 in the environment, every request and every
// wait of each run is listed too (times from the key or the close); with
// KELVANE_SLOW_LINK_DEPTH=16 (or 8) the screen has that depth.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_proxy.h"
#include "tests/support/xvfb.h"
// After gtest (through the support's headers): Xlib's macros clash with it.
#include <X11/Xlib.h>

namespace {

using namespace kelvane::test;
using namespace std::chrono_literals;

constexpr int kCreateWindow = 1, kDestroyWindow = 4, kMapWindow = 8, kUnmapWindow = 10,
              kGrabPointer = 26, kGrabKeyboard = 31, kPolyFillRectangle = 70, kPutImage = 72;
constexpr int kShmPutImage = 3;
constexpr unsigned kBackgroundPixel = 0x2;

bool IsPut(const ProxiedRequest& r) {
  return (r.extension.empty() && r.major == kPutImage) ||
         (r.extension == "MIT-SHM" && r.minor == kShmPutImage);
}

struct Figures {
  bool ran = false;
  std::string failure;
  int startRoundTrips = -1;
  double grabMs = -1, blankMs = -1, firstFrameMs = -1;
  double fps = -1;
  int endRoundTrips = -1;
  double endShownMs = -1, endExitMs = -1;
};

// The first request of the connection matching `match` at or after `fromMs`.
template <typename Match>
const ProxiedRequest* First(const ProxiedConnection& c, double fromMs, Match match) {
  for (const ProxiedRequest& r : c.requests)
    if (r.atServerMs >= fromMs && match(r)) return &r;
  return nullptr;
}

// When the screen went black: a window made with a background pixel is black
// once mapped; one without shows what was there until it is painted.
double BlankAt(const ProxiedConnection& c, double fromMs) {
  const ProxiedRequest* map =
      First(c, fromMs, [](const ProxiedRequest& r) { return r.extension.empty() && r.major == kMapWindow; });
  if (!map) return -1;
  std::uint32_t window = map->Word(4);
  const ProxiedRequest* create = First(c, 0, [&](const ProxiedRequest& r) {
    return r.extension.empty() && r.major == kCreateWindow && r.Word(4) == window;
  });
  if (create && (create->Word(28) & kBackgroundPixel)) return map->atServerMs;
  const ProxiedRequest* paint = First(c, map->atServerMs, [&](const ProxiedRequest& r) {
    return (IsPut(r) || (r.extension.empty() && r.major == kPolyFillRectangle)) && r.Word(4) == window;
  });
  return paint ? paint->atServerMs : -1;
}

// The program's one connection (the last one made, should it have made more).
bool Connection(const XProxy& proxy, ProxiedConnection* out) {
  std::vector<ProxiedConnection> all = proxy.Connections();
  if (all.empty()) return false;
  *out = all.back();
  return true;
}

// Every request and wait of the connection, in milliseconds from `zeroMs`
// (the key or the close), in the order they happened, for finding where the
// time goes. Each wait is numbered: the round trips so far.
void Dump(const ProxiedConnection& c, double zeroMs) {
  std::size_t w = 0;
  auto dumpWait = [&] {
    const ProxiedWait& wait = c.waits[w++];
    std::printf("    wait    %9.1f  #%-5llu %3d/%-3d %-10s (%zu)\n", wait.atClientMs - zeroMs,
                static_cast<unsigned long long>(wait.sequence), wait.major, wait.minor,
                wait.extension.c_str(), w);
  };
  for (const ProxiedRequest& r : c.requests) {
    // A request reaches the server after the reply before it reached the
    // client (by the delay): the waits that ended before it was sent come first.
    while (w < c.waits.size() && c.waits[w].sequence < r.sequence) dumpWait();
    // QueryExtension and InternAtom: the name asked for.
    std::string name = r.major == 98 || r.major == 16 ? r.head.substr(8, r.Word(4) & 0xFFFF) : "";
    std::printf("    request %9.1f  #%-5llu %3d/%-3d %-10s %s\n", r.atServerMs - zeroMs,
                static_cast<unsigned long long>(r.sequence), r.major, r.minor, r.extension.c_str(),
                name.c_str());
  }
  while (w < c.waits.size()) dumpWait();
}

enum class Program { kFullScreen, kPreview, kWindow };

// The screen's depth: KELVANE_SLOW_LINK_DEPTH (16, 8, ...) or 24.
int ScreenDepth() {
  const char* depth = std::getenv("KELVANE_SLOW_LINK_DEPTH");
  return depth && std::atoi(depth) > 0 ? std::atoi(depth) : 24;
}

Figures Measure(const std::string& build, Program program, bool shm, int delayMs, int seconds) {
  Figures f;
  const bool saver = program == Program::kFullScreen;
  XvfbOptions options;
  options.width = 1920;
  options.height = 1080;
  options.depth = ScreenDepth();
  if (!shm) options.extraArgs = {"-extension", "MIT-SHM"};
  XvfbServer server(options);
  if (!server.ok()) {
    f.failure = server.error();
    return f;
  }
  Display* direct = server.Connect();
  XProxy proxy(server.display(), std::chrono::milliseconds(delayMs));
  if (!proxy.ok() || !direct) {
    f.failure = proxy.error();
    return f;
  }
  // The preview's host: another client's window, shown.
  Window host = 0;
  if (program == Program::kPreview) {
    host = XCreateSimpleWindow(direct, DefaultRootWindow(direct), 100, 100, 640, 480, 0, 0, 0);
    XMapWindow(direct, host);
    XSync(direct, False);
  }
  SpawnOptions spawn;
  spawn.display = proxy.display();
  const double startMs = proxy.Now();
  std::vector<std::string> args;
  if (program == Program::kFullScreen) args = {"/s"};
  if (program == Program::kPreview) args = {"/p", std::to_string(host)};
  ChildProcess running = ChildProcess::Spawn(
      build + (program == Program::kWindow ? "/kelvane" : "/kelvane_saver"), args, spawn);
  if (!running.started()) {
    f.failure = running.error();
    return f;
  }
  ProxiedConnection c;
  const ProxiedRequest* found = nullptr;
  // A frame: a put to a window the program has mapped (not to a pixmap).
  auto isFrame = [&](const ProxiedRequest& r) {
    return IsPut(r) && First(c, 0, [&](const ProxiedRequest& m) {
             return m.extension.empty() && m.major == kMapWindow && m.Word(4) == r.Word(4) &&
                    m.sequence < r.sequence;
           }) != nullptr;
  };
  WaitUntil(
      [&] {
        if (!Connection(proxy, &c)) return false;
        found = First(c, 0, isFrame);
        return found != nullptr || running.Exited();
      },
      90s);
  if (!found) {
    f.failure = "no frame (" + running.Describe() + "): " + running.Stderr();
    return f;
  }
  const ProxiedRequest first = *found;  // c is read again below
  const ProxiedRequest* firstPut = &first;
  f.ran = true;
  f.firstFrameMs = firstPut->atServerMs - startMs;
  // The waits that ended before the first frame left the client.
  f.startRoundTrips = c.WaitsBefore(firstPut->atServerMs - delayMs);
  if (const ProxiedRequest* grab = First(c, 0, [](const ProxiedRequest& r) {
        return r.extension.empty() && r.major == kGrabKeyboard;
      }))
    f.grabMs = grab->atServerMs - startMs;
  if (saver) {
    f.blankMs = BlankAt(c, f.grabMs >= 0 ? f.grabMs + startMs : 0);
    if (f.blankMs >= 0) f.blankMs -= startMs;
  }

  // Frames: the puts that reached the server over SECONDS, a second after the first.
  SleepMs(1000 + seconds * 1000 + delayMs);
  Connection(proxy, &c);
  const double from = firstPut->atServerMs + 1000, to = from + seconds * 1000.0;
  // The puts of one frame reach the server together (without MIT-SHM, a
  // request for each band of changed tiles).
  int frames = 0;
  double last = -1000;
  const std::uint32_t window = firstPut->Word(4);
  for (const ProxiedRequest& r : c.requests) {
    if (!IsPut(r) || r.Word(4) != window || r.atServerMs < from || r.atServerMs >= to) continue;
    if (r.atServerMs - last > 20) ++frames;
    last = r.atServerMs;
  }
  f.fps = frames / static_cast<double>(seconds);

  // The end: a key for the saver, the host window's destruction for the
  // preview, the close box's message for the window.
  double askedMs;
  if (program == Program::kFullScreen) {
    SpawnOptions tool;
    tool.display = server.display();
    ChildProcess key = ChildProcess::Spawn("/usr/bin/xdotool", {"key", "space"}, tool);
    key.Wait(5s);
    askedMs = proxy.Now();
  } else if (program == Program::kPreview) {
    askedMs = proxy.Now();
    XDestroyWindow(direct, host);
    XSync(direct, False);
  } else {
    std::vector<Window> windows = WindowsOfClass(direct, "kelvane");
    if (windows.empty()) {
      f.failure = "no kelvane window";
      return f;
    }
    askedMs = proxy.Now();
    SendDeleteWindow(direct, windows.front());
  }
  if (!running.Wait(30s)) {
    f.failure = "did not end";
    return f;
  }
  const double exitMs = proxy.Now();
  f.endExitMs = exitMs - askedMs;
  Connection(proxy, &c);
  if (program != Program::kPreview)
    if (const ProxiedRequest* gone = First(c, askedMs, [](const ProxiedRequest& r) {
          return r.extension.empty() && (r.major == kUnmapWindow || r.major == kDestroyWindow);
        }))
      f.endShownMs = gone->atServerMs - askedMs;
  f.endRoundTrips = c.WaitsBefore(exitMs) - c.WaitsBefore(askedMs);
  if (std::getenv("KELVANE_SLOW_LINK_DUMP")) {
    Dump(c, askedMs);
    std::printf("%s", running.Stderr().c_str());
  }
  XCloseDisplay(direct);
  return f;
}

// The floor: the round trips of a client that opens the display with Xlib
// and closes it again (this program, run with --open-display); `closing`:
// those of the closing (its sync: a GetInputFocus answered last).
int OpenDisplayRoundTrips(int delayMs, std::string* failure, int* closing) {
  XvfbOptions options;
  options.width = 1920;
  options.height = 1080;
  XvfbServer server(options);
  XProxy proxy(server.display(), std::chrono::milliseconds(delayMs));
  if (!server.ok() || !proxy.ok()) {
    *failure = server.ok() ? proxy.error() : server.error();
    return -1;
  }
  SpawnOptions spawn;
  spawn.display = proxy.display();
  ChildProcess opener = ChildProcess::Spawn("/proc/self/exe", {"--open-display"}, spawn);
  if (!opener.Wait(60s) || opener.exitCode() != 0) {
    *failure = "the display did not open: " + opener.Describe() + " " + opener.Stderr();
    return -1;
  }
  ProxiedConnection c;
  if (!Connection(proxy, &c)) {
    *failure = "no connection";
    return -1;
  }
  constexpr int kGetInputFocus = 43;
  *closing = !c.waits.empty() && c.waits.back().major == kGetInputFocus ? 1 : 0;
  return c.WaitsBefore(proxy.Now());
}

std::string Ms(double ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", ms);
  return text;
}

// Runs one program through the proxy until it ends and lists what it did.
int Trace(int delayMs, const std::vector<std::string>& command) {
  XvfbOptions options;
  XvfbServer server(options);
  XProxy proxy(server.display(), std::chrono::milliseconds(delayMs));
  if (!server.ok() || !proxy.ok()) return 1;
  SpawnOptions spawn;
  spawn.display = proxy.display();
  // An argument HOST stands for a window of another client, shown (for /p).
  std::vector<std::string> args(command.begin() + 1, command.end());
  Display* direct = nullptr;
  for (std::string& a : args) {
    if (a != "HOST") continue;
    if (!direct) direct = server.Connect();
    if (!direct) return 1;
    Window host =
        XCreateSimpleWindow(direct, DefaultRootWindow(direct), 100, 100, 640, 480, 0, 0, 0);
    XMapWindow(direct, host);
    XSync(direct, False);
    a = std::to_string(host);
  }
  ChildProcess program = ChildProcess::Spawn(command[0], args, spawn);
  // A program that runs until it is told to end (the full-screen saver) is
  // ended with SIGTERM after KELVANE_SLOW_LINK_TRACE_SECONDS, when set.
  const char* seconds = std::getenv("KELVANE_SLOW_LINK_TRACE_SECONDS");
  if (seconds && *seconds && !program.Wait(std::chrono::seconds(std::atoi(seconds))))
    program.Signal(SIGTERM);
  if (!program.Wait(120s)) return 1;
  std::printf("%s", program.Stdout().c_str());
  std::fprintf(stderr, "%s", program.Stderr().c_str());
  for (const ProxiedConnection& c : proxy.Connections()) Dump(c, c.openedMs);
  if (direct) XCloseDisplay(direct);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--open-display") {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    XCloseDisplay(dpy);
    return 0;
  }
  if (argc > 3 && std::string(argv[1]) == "--trace")
    return Trace(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  std::string build = argc > 1 ? argv[1] : BuiltProgram("");
  if (!build.empty() && build.back() == '/') build.pop_back();
  int delayMs = argc > 2 ? std::atoi(argv[2]) : 100;
  int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::printf("%s, %d ms each way, %d-bit screen, frames over %d s (ms from the start, or from "
              "the key or the close)\n",
              build.c_str(), delayMs, ScreenDepth(), seconds);
  std::string failure;
  int closing = 0;
  const int floor = OpenDisplayRoundTrips(delayMs, &failure, &closing);
  if (floor < 0)
    std::printf("  XOpenDisplay + XCloseDisplay alone: failed: %s\n", failure.c_str());
  else
    std::printf("  XOpenDisplay + XCloseDisplay alone: %d round trips (opening %d, closing %d): "
                "the floor\n",
                floor, floor - closing, closing);
  std::printf("  %-18s %-7s %11s %6s %6s %11s %8s %11s %9s %8s\n", "program", "MIT-SHM",
              "round trips", "grab", "blank", "first frame", "frames/s", "round trips", "desktop",
              "exit");
  std::printf("  %-18s %-7s %11s %6s %6s %11s %8s %11s %9s %8s\n", "", "", "(start)", "", "", "",
              "", "(end)", "shown", "");
  struct Row {
    Program program;
    const char* name;
  };
  for (const Row& row :
       {Row{Program::kFullScreen, "kelvane_saver /s"}, Row{Program::kPreview, "kelvane_saver /p"},
        Row{Program::kWindow, "kelvane"}}) {
    for (bool shm : {true, false}) {
      Figures f = Measure(build, row.program, shm, delayMs, seconds);
      if (!f.ran || !f.failure.empty()) {
        std::printf("  %-18s %-7s failed: %s\n", row.name, shm ? "yes" : "no", f.failure.c_str());
        continue;
      }
      std::printf("  %-18s %-7s %11d %6s %6s %11s %8.1f %11d %9s %8s\n", row.name,
                  shm ? "yes" : "no",
                  f.startRoundTrips, Ms(f.grabMs).c_str(), Ms(f.blankMs).c_str(),
                  Ms(f.firstFrameMs).c_str(), f.fps, f.endRoundTrips, Ms(f.endShownMs).c_str(),
                  Ms(f.endExitMs).c_str());
    }
  }
  return 0;
}
