// What the tests of kelvane_saver under real screen-saver hosts (xscreensaver,
// MATE's screen saver) share: the unprivileged user the host runs as, our
// saver's processes as the system lists them, and our picture on the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/desktop/desktop_support.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace kelvane::test {

// The saver window's class.
inline constexpr char kSaverClass[] = "WindowsScreenSaverClass";

// Hosts refuse to run savers as root (xscreensaver) or should not: the user
// they run as is ourselves, or `nobody` when we are root.
struct HostUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  // setpriv and its switches to become the user, when we are root; empty
  // otherwise.
  std::vector<std::string> become;
  // Why the user cannot be used (the test is skipped); empty when it can.
  std::string unavailable;

  // `program` with `args`, run as the user (through `become`).
  std::vector<std::string> Command(const std::string& program,
                                   const std::vector<std::string>& args) const;
  // Starts that command, after `wrap` (which runs as root, when we are).
  ChildProcess Spawn(const std::string& program, const std::vector<std::string>& args,
                     const SpawnOptions& options, const std::vector<std::string>& wrap = {}) const;
};

// Waits for a started process to end and gives its result (not finished
// when it ran past the timeout; it is then killed).
ToolRun ResultOf(ChildProcess& child, std::chrono::milliseconds timeout);
HostUser PickHostUser();

// The start of a command that runs the rest of it in a private mount
// namespace, where the folder `folder` stands in for the folder `target`
// (for hosts that read or run files only from fixed system folders). Needs
// root.
std::vector<std::string> WithFolderMounted(const std::string& folder, const std::string& target);

// The same for several (source, target) pairs, files or folders, each bound
// only where its target exists: e.g. the build's saver over an installed
// one, which hosts would run instead. Needs root.
std::vector<std::string> WithMounted(const std::vector<std::pair<std::string, std::string>>& binds);

// Where hosts find the saver before the PATH a test gives them: the folder
// of xscreensaver's savers (xscreensaver, its settings dialog, MATE's screen
// saver), and /usr/bin for those that search the PATH (MATE's).
inline constexpr char kInstalledHackSaver[] = "/usr/libexec/xscreensaver/kelvane_saver";
inline constexpr char kInstalledSaver[] = "/usr/bin/kelvane_saver";

// Why a test that is not root cannot make a host run the build's saver: an
// installed kelvane_saver at one of `installed` (the kelvane package) would
// run instead, and only root can put the build's copy in its place. Empty
// when nothing is in the way, or when we are root.
std::string InstalledSaverInTheWay(const std::vector<std::string>& installed);

// The live processes (zombies excluded) running the program file `program`
// (the same file, by device and inode, whatever path it was started by or
// bound to), with their arguments.
std::vector<std::pair<pid_t, std::vector<std::string>>> LiveProcessesOf(const std::string& program);

// Waits up to `timeout` for LiveProcessesOf(program) to be non-empty with
// every process past exec (one caught in exec shows no arguments yet); what
// it found last is in *found.
bool WaitForStartedProcessesOf(const std::string& program, std::chrono::milliseconds timeout,
                               std::vector<std::pair<pid_t, std::vector<std::string>>>* found);

// For failure messages: the live processes named kelvane_saver that do not
// run `program` ("pid 123 runs /usr/bin/kelvane_saver"), or "none".
std::string OtherSaversRunning(const std::string& program);

// The value of `name` in a process's environment, or empty.
std::string EnvironmentOf(pid_t pid, const std::string& name);

// The X parent of `w`, or 0.
Window ParentWindow(Display* dpy, Window w);

// Whether our saver's window sits inside the window that the host gave the
// saver process `saver` in XSCREENSAVER_WINDOW (in hexadecimal, as most
// hosts write it, or decimal, as xsecurelock does), waiting for the window to
// appear: empty when it does, else what is wrong.
std::string WhyNotInHostWindow(Display* dpy, pid_t saver);

// Waits until the whole screen shows our picture (the dial's red, the gears'
// teal and olive, the caption's white box); on failure writes the screenshot
// to `failureShot` in the build folder and returns what it saw.
std::string WaitForOurPicture(Display* dpy, const std::string& failureShot,
                              std::chrono::milliseconds timeout);

}  // namespace kelvane::test
