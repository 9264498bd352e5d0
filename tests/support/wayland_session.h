// A Wayland compositor of its own for each test, run headless as an
// unprivileged user (ourselves, or `nobody` when the tests run as root) in a
// runtime folder of its own (mode 0700), with the clients run as that user
// too: sway (wlroots' headless backend, pixman rendering) with a
// configuration of ours, and weston's headless backend. The tools that drive
// and inspect a sway session: swaymsg (outputs, the seat's cursor and
// buttons), wtype (keys), grim (screenshots), and a virtual pointer of ours
// so that the seat has a pointer at all.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {

// The user compositors and clients run as.
struct SessionUser {
  uid_t uid = 0;
  gid_t gid = 0;
  // setpriv and its switches to become the user, when we are root; empty
  // otherwise.
  std::vector<std::string> become;
  // Why no user can be had (the test is then skipped); empty when one can.
  std::string unavailable;
  std::vector<std::string> Command(const std::string& program,
                                   const std::vector<std::string>& args) const;
};
SessionUser PickSessionUser();

// The result of a tool run to its end.
struct SessionToolRun {
  bool finished = false;
  int exitCode = -1;
  std::string out, err;
  std::string Describe() const;
};

class WaylandSession {
 public:
  virtual ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // Whether the compositor runs and takes clients; error() says why not.
  bool ok() const { return !socket_.empty() && error_.empty(); }
  const std::string& error() const { return error_; }
  // Why the session cannot run here at all (a test is skipped): no such
  // compositor installed, no user to run it as.
  const std::string& unavailable() const { return unavailable_; }
  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return compositor_.pid(); }

  // A copy of a file of the build (a program, a library to preload) in the
  // session's folder, where its user can reach it wherever the build is.
  std::string Reachable(const std::string& builtFile) const;

  // Starts `program` as the session's user, with WAYLAND_DISPLAY and
  // XDG_RUNTIME_DIR of the session (and no DISPLAY) plus `env`.
  ChildProcess Spawn(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) const;
  // Runs a tool (a path or a name on PATH) so, to its end.
  SessionToolRun Run(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Kills the compositor (SIGKILL) and reaps it.
  void KillCompositor() { compositor_.Kill(); }
  // The compositor's own output so far.
  std::string Log() const { return compositor_.Stderr() + compositor_.Stdout(); }

 protected:
  WaylandSession();
  // Makes the runtime folder; false (with error_ or unavailable_) when it
  // cannot be.
  bool Prepare(const std::string& compositor);
  // Starts a compositor command as `process` and waits for its socket
  // `socketName` (kept in *socket); `extraEnv` on top of the session's.
  bool Launch(ChildProcess& process, const std::vector<std::string>& command,
              const std::vector<std::pair<std::string, std::string>>& extraEnv,
              const std::string& socketName, std::string* socket);
  std::vector<std::pair<std::string, std::string>> Environment() const;

  SessionUser user_;
  std::string runtimeDir_;
  std::string socket_;
  std::string error_;
  std::string unavailable_;
  ChildProcess compositor_;
};

struct SwayOptions {
  // The outputs made at the start, by size, side by side from (0, 0):
  // HEADLESS-1, HEADLESS-2, ...; or, nested, WL-1, WL-2, ...
  std::vector<std::pair<int, int>> outputs = {{640, 480}};
  // wlroots' headless outputs cannot be disabled or unplugged (sway 1.7): a
  // nested session runs the sway under test on the Wayland backend inside a
  // headless sway, each output a window there, and Unplug closes one.
  bool nested = false;
  int scale = 1;
  // Further lines of the configuration.
  std::string extraConfig;
};

class SwaySession : public WaylandSession {
 public:
  explicit SwaySession(const SwayOptions& options = {});
  ~SwaySession() override;

  // swaymsg with `args`, through the session's IPC socket.
  SessionToolRun Msg(const std::vector<std::string>& args) const;
  // A screenshot of one output through grim, in its own pixels; false with
  // the reason in *why.
  bool Capture(const std::string& output, Screenshot* shot, std::string* why) const;
  // Gives the seat a pointer (see virtual_pointer); false with *why.
  bool AddPointer(std::string* why);
  // Gives the seat a keyboard for the life of the session (an idle wtype),
  // so that a client's keyboard is there before the first key is typed.
  bool AddKeyboard(std::string* why);
  // wtype with `args` (keys typed on a keyboard of its own).
  SessionToolRun Type(const std::vector<std::string>& args) const;
  // Nested sessions: the output goes away as a monitor unplugged.
  bool Unplug(const std::string& output, std::string* why) const;
  // The output names as the options made them (HEADLESS-n or WL-n).
  std::string OutputName(int number) const;

 private:
  SessionToolRun MsgTo(const std::string& ipc, const std::vector<std::string>& args) const;

  bool nested_ = false;
  ChildProcess outer_;
  std::string outerSocket_;
  std::string outerIpc_;
  std::string ipcSocket_;
  ChildProcess pointer_;
  ChildProcess keyboard_;
};

// Weston's headless backend with its desktop shell, pixman rendering and the
// debugging protocols on (its screenshooter needs them).
class WestonSession : public WaylandSession {
 public:
  WestonSession(int width = 640, int height = 480);
  // Takes a screenshot with weston-screenshooter: the path of the PNG it
  // wrote (the caller removes it), or empty with *why.
  std::string Screenshot(std::string* why) const;
};

// The number of lines of `text` that start with `prefix`.
int CountLines(const std::string& text, const std::string& prefix);
// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix);
// Waits until `child` has printed at least `count` lines starting with
// `prefix` (or has ended).
bool WaitForLines(ChildProcess& child, const std::string& prefix, int count,
                  std::chrono::milliseconds timeout);

}  // namespace kelvane::test
