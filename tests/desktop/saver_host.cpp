/*
 * Starts a host program and the saver under it as an ordinary user, then tells a test whether that
 * saver runs, sits in the host's window and shows its picture. PickHostUser settles the identity,
 * and HostUser::Spawn puts the words that switch to it between any wrapper and the program, so
 * that the mounts from WithMounted happen while root rights are still held. The process lookups
 * share one walk over /proc and know a program by its file, not its path. A pid they find leads on
 * to the host's window through that process's environment.
 */
#include "tests/desktop/saver_host.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "tests/desktop/desktop_support.h"

#include <X11/Xlib.h>

namespace kelvane::test {

namespace fs = std::filesystem;

namespace {

// Each NUL ends a part, so "a\0\0b\0" gives "a", "" and "b": an empty argument is kept and the
// last NUL adds nothing. Empty text gives no parts, which WaitForStartedProcessesOf relies on.
std::vector<std::string> NulSeparated(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// With an error code the read doesn't throw; a link that can't be read, as when the process has
// just gone, gives an empty string.
std::string Link(const fs::path& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

}  // namespace

std::vector<std::string> HostUser::Command(const std::string& program,
                                           const std::vector<std::string>& args) const {
  // The prefix is empty when no switch of user is needed, and the program then runs directly.
  std::vector<std::string> all = become;
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

ChildProcess HostUser::Spawn(const std::string& program, const std::vector<std::string>& args,
                             const SpawnOptions& options,
                             const std::vector<std::string>& wrap) const {
  std::vector<std::string> all = wrap;
  std::vector<std::string> command = Command(program, args);
  all.insert(all.end(), command.begin(), command.end());
  return ChildProcess::Spawn(all[0], {all.begin() + 1, all.end()}, options);
}

ToolRun ResultOf(ChildProcess& child, std::chrono::milliseconds timeout) {
  ToolRun run;
  // A child that never started is not waited for; its error text joins stderr below, so the result
  // still tells why.
  run.finished = child.started() && child.Wait(timeout);
  if (!run.finished) child.Kill();
  run.exitCode = child.exitCode();
  run.out = child.Stdout();
  run.err = child.Stderr() + child.error();
  return run;
}

// Without root the caller's own identity serves and the command prefix stays empty. Root becomes
// nobody, and a non-empty `unavailable` gives the reason why that can't be done.
HostUser PickHostUser() {
  HostUser user;
  if (geteuid() != 0) {
    user.uid = geteuid();
    user.gid = getegid();
    const passwd* pw = getpwuid(user.uid);
    // A uid may have no passwd entry; its number then stands in for the name.
    user.name = pw ? pw->pw_name : std::to_string(user.uid);
    return user;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    user.unavailable = "running as root and there is no user 'nobody'";
    return user;
  }
  user.uid = nobody->pw_uid;
  user.gid = nobody->pw_gid;
  user.name = "nobody";
  std::string setpriv = FindTool("setpriv");
  if (setpriv.empty()) {
    user.unavailable = "running as root and setpriv is not installed";
    return user;
  }
  user.become = {setpriv, "--reuid=" + std::to_string(user.uid),
                 "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
  // Having setpriv doesn't prove that the switch is permitted, so id is run through the same
  // prefix and must print exactly the expected uid.
  std::vector<std::string> probe = user.Command("/usr/bin/id", {"-u"});
  ToolRun run = RunTool(probe[0], {probe.begin() + 1, probe.end()});
  if (!run.finished || run.exitCode != 0 || run.out != std::to_string(user.uid) + "\n")
    user.unavailable = "running as root and cannot switch to user nobody: " + run.Describe();
  return user;
}

std::vector<std::string> WithFolderMounted(const std::string& folder, const std::string& target) {
  return WithMounted({{folder, target}});
}

// The shell takes the pairs as arguments: for A, B, --, prog it binds A over B, shifts by two,
// meets the "--" and replaces itself with prog. A target that doesn't exist is skipped, but a
// failed mount exits before the program runs. Private propagation keeps the binds from showing in
// the rest of the system.
std::vector<std::string> WithMounted(const std::vector<std::pair<std::string, std::string>>& binds) {
  std::vector<std::string> command = {
      FindTool("unshare"), "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
      "while [ \"$1\" != -- ]; do"
      "  if [ -e \"$2\" ]; then mount --bind \"$1\" \"$2\" || exit 1; fi; shift 2;"
      " done; shift; exec \"$@\"",
      "sh"};
  for (const auto& [source, target] : binds) {
    command.push_back(source);
    command.push_back(target);
  }
  command.push_back("--");
  return command;
}

// Root gets an empty answer even with a saver installed, because it can mount the build's copy
// over that one.
std::string InstalledSaverInTheWay(const std::vector<std::string>& installed) {
  if (geteuid() == 0) return "";
  for (const std::string& path : installed)
    if (access(path.c_str(), F_OK) == 0)
      return "kelvane is installed (" + path +
             "), and the host would run that saver instead of the build's; only root can put the "
             "build's copy in its place (in a private mount namespace): run the test as root or "
             "remove the package";
  return "";
}

namespace {

// An inode number is unique only within its device, so both must agree. A file that can't be
// examined counts as different.
bool SameFile(const struct stat& a, const fs::path& path) {
  struct stat b {};
  return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The state letter follows the command name, which may itself hold parentheses: in "42 (a) b) Z 1"
// only the last ")" leads to the Z. Text without a state counts as a zombie too. An ended process
// stays listed until its parent reaps it, and would otherwise pass for a live one.
bool Zombie(const fs::path& proc) {
  std::string stat = ReadFile(proc / "stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

template <typename Each>
void ForEachProcess(Each each) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    // /proc also holds entries such as "self" and "meminfo"; names that begin with a digit are
    // processes.
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    if (Zombie(entry.path())) continue;
    each(static_cast<pid_t>(std::atoi(name.c_str())), entry.path());
  }
}

}  // namespace

std::vector<std::pair<pid_t, std::vector<std::string>>> LiveProcessesOf(const std::string& program) {
  std::vector<std::pair<pid_t, std::vector<std::string>>> found;
  struct stat wanted {};
  if (stat(program.c_str(), &wanted) != 0) return found;
  ForEachProcess([&](pid_t pid, const fs::path& proc) {
    // /proc/PID/exe leads to the file itself, in whichever mount namespace.
    if (SameFile(wanted, proc / "exe")) found.push_back({pid, NulSeparated(ReadFile(proc / "cmdline"))});
  });
  return found;
}

bool WaitForStartedProcessesOf(const std::string& program, std::chrono::milliseconds timeout,
                               std::vector<std::pair<pid_t, std::vector<std::string>>>* found) {
  return WaitUntil(
      [&] {
        *found = LiveProcessesOf(program);
        // A process caught during its exec may still show an empty cmdline, so the wait goes on
        // until each has its arguments. The emptiness test is needed because all_of is true for an
        // empty list.
        return !found->empty() && std::all_of(found->begin(), found->end(),
                                              [](const auto& p) { return !p.second.empty(); });
      },
      timeout);
}

std::string OtherSaversRunning(const std::string& program) {
  struct stat wanted {};
  // If the program itself can't be found, every process with the saver's name is listed.
  bool known = stat(program.c_str(), &wanted) == 0;
  std::string others;
  ForEachProcess([&](pid_t pid, const fs::path& proc) {
    // The kernel cuts this name to 15 characters; "kelvane_saver" has 13 and fits whole.
    if (ReadFile(proc / "comm") != "kelvane_saver\n") return;
    if (known && SameFile(wanted, proc / "exe")) return;
    others += (others.empty() ? "" : ", ") + std::string("pid ") + std::to_string(pid) + " runs " +
              Link(proc / "exe");
  });
  return others.empty() ? "none" : others;
}

std::string EnvironmentOf(pid_t pid, const std::string& name) {
  // Matching the "=" as well keeps a longer name with the same beginning from being taken. An
  // unset variable and an empty one both give "".
  for (const std::string& entry : NulSeparated(ReadFile("/proc/" + std::to_string(pid) + "/environ")))
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  return "";
}

Window ParentWindow(Display* dpy, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
  // Xlib allocates the list of children, and the caller must free it even when only the parent is
  // wanted.
  if (children) XFree(children);
  return parent;
}

std::string WhyNotInHostWindow(Display* dpy, pid_t saver) {
  std::string given = EnvironmentOf(saver, "XSCREENSAVER_WINDOW");
  char* end = nullptr;
  unsigned long host = std::strtoul(given.c_str(), &end, 0);  // hexadecimal 0x... or decimal
  // The number must reach the end of the text: "26x" stops at the x and is refused. Zero is no
  // window's id.
  if (given.empty() || *end != '\0' || host == 0) return "XSCREENSAVER_WINDOW=" + given;
  // Looked for inside the host's window: a host may keep its windows out of
  // the root's tree (xsecurelock puts them in the composite overlay window).
  Window ours = 0;
  WaitUntil([&] { return (ours = ChildOfClass(dpy, host, kSaverClass)) != 0; },
            std::chrono::seconds(10));
  if (ours != 0) return "";
  // This second search only words the failure: a saver in the wrong place reads differently from
  // one with no window.
  Window elsewhere = WaitForWindow(dpy, kSaverClass, std::chrono::milliseconds(0));
  if (elsewhere == 0) return "no saver window inside the host's " + given;
  return "the saver's window is inside " + std::to_string(ParentWindow(dpy, elsewhere)) +
         ", not the host's " + given;
}

std::string WaitForOurPicture(Display* dpy, const std::string& failureShot,
                              std::chrono::milliseconds timeout) {
  // Kept outside the lambda so that the saved file and the counts in the message describe the last
  // capture judged. All four colours must pass in the same capture: 501 red pixels are enough, 500
  // are not.
  Screenshot shot;
  auto ours = [&] {
    shot = CaptureRoot(dpy);
    return shot.CountColour(0xFF0000) > 500 && shot.CountColour(0x008080) > 200 &&
           shot.CountColour(0x808000) > 200 && shot.CountColour(0xFFFFFF) > 200;
  };
  if (WaitUntil(ours, timeout)) return "";
  shot.WritePpm(std::string(KELVANE_BINARY_DIR) + "/" + failureShot);
  return "red " + std::to_string(shot.CountColour(0xFF0000)) + ", teal " +
         std::to_string(shot.CountColour(0x008080)) + ", olive " +
         std::to_string(shot.CountColour(0x808000)) + ", white " +
         std::to_string(shot.CountColour(0xFFFFFF)) + " (screenshot in " + failureShot + ")";
}

}  // namespace kelvane::test
