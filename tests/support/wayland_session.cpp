/*
 * Runs a private sway or weston for a test, starts programs against it as the session's user, and
 * reads back their output and screenshots. A session's constructor calls Prepare, which makes the
 * runtime folder, and then Launch, which spawns the compositor and waits for its socket there. A
 * failed step records its reason in error_ or unavailable_ and leaves socket_ empty, so ok() is
 * false. Later tools and clients go through Spawn, which adds the session's environment and, under
 * root, the setpriv prefix. The runtime folder holds the sockets, configurations, copied programs
 * and captures, and is removed after the compositor is killed.
 */
#include "tests/support/wayland_session.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvane::test {

namespace {

namespace fs = std::filesystem;

// The full path of a program on PATH, or empty.
std::string OnPath(const std::string& name) {
  // A name with a slash is a path already and is tested as it stands, as a shell would do.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  // The sbin folders come last, so PATH's own entries win. With PATH unset the order is /usr/bin,
  // /bin, /usr/sbin, /sbin.
  std::stringstream dirs(std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Waits for the child and gathers its results. A child that did not start gives finished false and
// exitCode -1, with the spawn's error in err, so a caller testing either field sees a failure.
SessionToolRun Finish(ChildProcess& child, std::chrono::milliseconds timeout) {
  SessionToolRun run;
  if (!child.started()) {
    run.err = child.error();
    return run;
  }
  run.finished = child.Wait(timeout);
  // A child past its timeout is ended here, so that it does not outlive the run; finished stays
  // false whatever exit code is read next.
  if (!run.finished) child.Kill();
  run.exitCode = child.exitCode();
  run.out = child.Stdout();
  run.err = child.Stderr();
  return run;
}

// A name in `dir` that starts with `prefix` and is a socket (not a lock).
std::string SocketIn(const std::string& dir, const std::string& prefix) {
  std::error_code ec;
  // With an error_code, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    if (name.rfind(prefix, 0) != 0) continue;
    if (entry.is_socket(ec)) return name;
  }
  return "";
}

// A binary PPM (P6, maxval 255) as 0x00RRGGBB pixels.
bool ReadPpm(const std::string& path, Screenshot* shot, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // One whitespace byte separates maxval from the pixels, and >> leaves it unread. Kept, it would
  // shift each colour by one byte.
  in.get();
  // A header that ends early or holds something other than a number sets the stream's fail state,
  // so !in covers both.
  if (!in || magic != "P6" || width <= 0 || height <= 0 || maxval != 255) {
    *why = "not a PPM grim writes: " + path;
    return false;
  }
  // The cast comes first so that the product is computed as size_t, not int. A 640x480 picture
  // takes 640 * 480 * 3 = 921600 bytes.
  std::string bytes(static_cast<std::size_t>(width) * height * 3, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) {
    *why = "short PPM: " + path;
    return false;
  }
  shot->width = width;
  shot->height = height;
  shot->pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < shot->pixels.size(); ++i) {
    // char may be signed: without the step through unsigned char, a byte 0xFF would widen to
    // 0xFFFFFFFF and overwrite the other channels.
    auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i * 3 + k])); };
    // Bytes 12 34 56 (hex) become 0x00123456.
    shot->pixels[i] = (b(0) << 16) | (b(1) << 8) | b(2);
  }
  return true;
}

}  // namespace

// Puts the become prefix, if there is one, before the program and its arguments. Element 0 is thus
// what must be executed: setpriv under root, the program itself otherwise.
std::vector<std::string> SessionUser::Command(const std::string& program,
                                              const std::vector<std::string>& args) const {
  std::vector<std::string> command = become;
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

SessionUser PickSessionUser() {
  SessionUser user;
  // Without root there is no other user to change to: become stays empty and commands run as they
  // are.
  if (geteuid() != 0) {
    user.uid = geteuid();
    user.gid = getegid();
    return user;
  }
  const passwd* nobody = getpwnam("nobody");
  std::string setpriv = OnPath("setpriv");
  if (!nobody || setpriv.empty()) {
    user.unavailable = "running as root without a user 'nobody' and setpriv to become it";
    return user;
  }
  user.uid = nobody->pw_uid;
  user.gid = nobody->pw_gid;
  // setpriv wants to be told what to do with the supplementary groups when it changes the gid;
  // clearing them drops root's. The "--" keeps it from reading the program's switches as its own.
  user.become = {setpriv, "--reuid=" + std::to_string(user.uid),
                 "--regid=" + std::to_string(user.gid), "--clear-groups", "--"};
  return user;
}

// The exit code is left out for a run that did not finish, as it would not be the tool's own
// result.
std::string SessionToolRun::Describe() const {
  return (finished ? "exit " + std::to_string(exitCode) : std::string("did not finish")) +
         "\nstdout:\n" + out + "\nstderr:\n" + err;
}

WaylandSession::WaylandSession() : user_(PickSessionUser()) {}

WaylandSession::~WaylandSession() {
  // The compositor goes first, so that it no longer writes into the folder while that is being
  // removed.
  compositor_.Kill();
  if (!runtimeDir_.empty()) {
    std::error_code ignored;
    fs::remove_all(runtimeDir_, ignored);
  }
}

// Sets unavailable_ for what the machine lacks and error_ for what went wrong. The checks come
// before mkdtemp, so a session that cannot run here leaves no folder behind.
bool WaylandSession::Prepare(const std::string& compositor) {
  if (!user_.unavailable.empty()) {
    unavailable_ = user_.unavailable;
    return false;
  }
  if (OnPath(compositor).empty()) {
    unavailable_ = compositor + " is not installed (scripts/deps/wayland.txt)";
    return false;
  }
  // mkdtemp replaces the X's in place, so this must be a writable string; afterwards it holds the
  // real name.
  std::string pattern = "/tmp/kelvane-wayland-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error_ = "mkdtemp failed";
    return false;
  }
  // Stored before the folder is handed over, so that the destructor removes it even when chown or
  // chmod fails.
  runtimeDir_ = pattern;
  // The user's own runtime folder, as a login gives it.
  if (chown(runtimeDir_.c_str(), user_.uid, user_.gid) != 0 ||
      chmod(runtimeDir_.c_str(), 0700) != 0) {
    error_ = "cannot hand " + runtimeDir_ + " to the session's user";
    return false;
  }
  return true;
}

// HOME and XDG_CONFIG_HOME point into the runtime folder, so programs look for settings there and
// not in the home of whoever runs the tests.
std::vector<std::pair<std::string, std::string>> WaylandSession::Environment() const {
  return {{"XDG_RUNTIME_DIR", runtimeDir_},
          {"HOME", runtimeDir_},
          {"XDG_CONFIG_HOME", runtimeDir_ + "/config"},
          {"XDG_SESSION_TYPE", "wayland"}};
}

// Needs a successful Prepare and a command of at least one element. *socket is set on success
// alone. After a failure the process may still be running; the session's destructor kills it.
bool WaylandSession::Launch(ChildProcess& process, const std::vector<std::string>& command,
                            const std::vector<std::pair<std::string, std::string>>& extraEnv,
                            const std::string& socketName, std::string* socket) {
  SpawnOptions options;
  options.env = Environment();
  options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
  // Inherited from the desktop the tests run in, these would name another session's sockets or X
  // server.
  options.unset = {"WAYLAND_SOCKET", "SWAYSOCK", "I3SOCK", "DISPLAY"};
  // WAYLAND_DISPLAY is removed too unless the caller sets it, as the nested sway does to reach its
  // outer one.
  bool ownDisplay = false;
  for (const auto& [name, value] : extraEnv) ownDisplay = ownDisplay || name == "WAYLAND_DISPLAY";
  if (!ownDisplay) options.unset.push_back("WAYLAND_DISPLAY");
  std::vector<std::string> full = user_.Command(command[0], {command.begin() + 1, command.end()});
  process = ChildProcess::Spawn(full[0], {full.begin() + 1, full.end()}, options);
  if (!process.started()) {
    error_ = process.error();
    return false;
  }
  // Watching for the exit as well reports a compositor that dies at its start at once, not after
  // 20 seconds.
  bool up = WaitUntil(
      [&] { return process.Exited() || SocketIn(runtimeDir_, socketName) == socketName; },
      std::chrono::seconds(20));
  // The wait ends for a socket or for an exit, so the exit has to be asked for again.
  if (!up || process.Exited()) {
    error_ = command[0] + " did not start (" + process.Describe() + "):\n" + process.Stderr() +
             process.Stdout();
    return false;
  }
  *socket = socketName;
  return true;
}

// Copies a file on the first call and returns the same copy later. Copies are told apart by file
// name alone, without the folder they came from.
std::string WaylandSession::Reachable(const std::string& builtFile) const {
  std::string dir = runtimeDir_ + "/bin";
  std::string copy = dir + "/" + fs::path(builtFile).filename().string();
  std::error_code ec;
  if (!fs::exists(copy, ec)) {
    fs::create_directory(dir, ec);
    // The folder was made by the user running the tests, perhaps root, and is handed to the
    // session's user.
    chown(dir.c_str(), user_.uid, user_.gid);
    fs::copy_file(builtFile, copy, ec);
    chmod(copy.c_str(), 0755);
  }
  return copy;
}

ChildProcess WaylandSession::Spawn(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::pair<std::string, std::string>>& env) const {
  SpawnOptions options;
  options.env = Environment();
  // The session's own socket is the default; a WAYLAND_DISPLAY in `env` takes its place.
  bool ownDisplay = false;
  for (const auto& [name, value] : env) ownDisplay = ownDisplay || name == "WAYLAND_DISPLAY";
  if (!ownDisplay) options.env.emplace_back("WAYLAND_DISPLAY", socket_);
  options.env.insert(options.env.end(), env.begin(), env.end());
  // libwayland prefers a descriptor given in WAYLAND_SOCKET to WAYLAND_DISPLAY, so an inherited
  // one would bypass the session.
  options.unset = {"WAYLAND_SOCKET", "DISPLAY"};
  std::string path = OnPath(program);
  // A name that is not found is passed on unchanged, so the command still names what was asked
  // for.
  std::vector<std::string> full = user_.Command(path.empty() ? program : path, args);
  return ChildProcess::Spawn(full[0], {full.begin() + 1, full.end()}, options);
}

// Blocks the caller until the tool ends or the timeout passes, after which Finish kills it.
SessionToolRun WaylandSession::Run(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds timeout) const {
  ChildProcess child = Spawn(program, args);
  return Finish(child, timeout);
}

// ---- sway --------------------------------------------------------------------

namespace {

// Writes one output line per size, such as "output HEADLESS-1 mode 640x480 position 0 0 scale 1".
// options.scale must not be 0, as widths are divided by it.
std::string SwayConfig(const SwayOptions& options, const std::string& outputPrefix) {
  std::ostringstream config;
  config << "# A session for one test.\n"
         << "xwayland disable\n"
         << "default_border none\n"
         << "default_floating_border none\n"
         << "focus_follows_mouse no\n";
  int x = 0;
  for (std::size_t i = 0; i < options.outputs.size(); ++i) {
    config << "output " << outputPrefix << i + 1 << " mode " << options.outputs[i].first << "x"
           << options.outputs[i].second << " position " << x << " 0 scale " << options.scale
           << "\n";
    // Sway places outputs in scaled units, so the next one starts at width / scale: two 1280-wide
    // outputs at scale 2 sit at x 0 and 640.
    x += options.outputs[i].first / options.scale;
  }
  // The test's own lines come last, so they can set again what is fixed above.
  config << options.extraConfig << "\n";
  return config.str();
}

}  // namespace

// Starts one headless sway, or when nested an outer headless one and then the sway under test as
// its client. An early return leaves socket_ empty, so ok() is false.
SwaySession::SwaySession(const SwayOptions& options) : nested_(options.nested) {
  if (!Prepare("sway")) return;
  // swaymsg is needed in this constructor already, to see whether sway answers; grim is what
  // Capture runs.
  for (const char* tool : {"swaymsg", "grim"}) {
    if (OnPath(tool).empty()) {
      unavailable_ = std::string(tool) + " is not installed (scripts/deps/wayland.txt)";
      return;
    }
  }
  auto writeConfig = [&](const std::string& name, const std::string& text) {
    std::string path = runtimeDir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // sway is started on it.
    std::ofstream(path) << text;
    // The file belongs to the user running the tests, while sway may read it as `nobody`.
    chmod(path.c_str(), 0644);
    return path;
  };
  const std::vector<std::pair<std::string, std::string>> headless = {
      {"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}};
  // Sway names its IPC socket after its uid and pid: uid 65534 and pid 4321 give
  // sway-ipc.65534.4321.sock. The child's pid fits under setpriv too, because setpriv execs the
  // program and keeps the pid.
  auto ipcOf = [&](const ChildProcess& process) {
    return runtimeDir_ + "/sway-ipc." + std::to_string(user_.uid) + "." +
           std::to_string(process.pid()) + ".sock";
  };
  // Asks for the version instead of looking for the socket file, so success means that sway
  // answers requests.
  auto waitForIpc = [&](const std::string& ipc) {
    return WaitUntil([&] { return MsgTo(ipc, {"-t", "get_version"}).exitCode == 0; },
                     std::chrono::seconds(10));
  };
  if (nested_) {
    // The outer session only holds the windows of the outputs, floating at
    // their own sizes.
    SwayOptions outer;
    outer.outputs = {{3840, 2160}};
    outer.extraConfig = "for_window [app_id=\"wlroots\"] floating enable";
    std::vector<std::pair<std::string, std::string>> env = headless;
    env.emplace_back("WLR_HEADLESS_OUTPUTS", "1");
    // Sway takes the first free name from wayland-1 up. Both sways share the runtime folder, so
    // the outer one gets wayland-1 and the inner one, started later, wayland-2.
    if (!Launch(outer_, {"sway", "--config", writeConfig("outer.config", SwayConfig(outer, "HEADLESS-"))},
                env, "wayland-1", &outerSocket_))
      return;
    outerIpc_ = ipcOf(outer_);
    if (!waitForIpc(outerIpc_)) {
      error_ = "the outer sway's IPC socket did not come";
      return;
    }
    if (!Launch(compositor_,
                {"sway", "--config", writeConfig("sway.config", SwayConfig(options, "WL-"))},
                {{"WLR_BACKENDS", "wayland"},
                 {"WLR_RENDERER", "pixman"},
                 {"WAYLAND_DISPLAY", outerSocket_},
                 {"WLR_WL_OUTPUTS", std::to_string(options.outputs.size())}},
                "wayland-2", &socket_))
      return;
  } else {
    std::vector<std::pair<std::string, std::string>> env = headless;
    env.emplace_back("WLR_HEADLESS_OUTPUTS", std::to_string(options.outputs.size()));
    if (!Launch(compositor_,
                {"sway", "--config", writeConfig("sway.config", SwayConfig(options, "HEADLESS-"))},
                env, "wayland-1", &socket_))
      return;
  }
  ipcSocket_ = ipcOf(compositor_);
  if (!waitForIpc(ipcSocket_)) {
    error_ = "sway's IPC socket did not come:\n" + Log();
    // A sway that does not answer is not offered to clients either: socket() is empty along with
    // the error.
    socket_.clear();
  }
}

// Clients end before their compositor, and the inner sway before the outer one it is a client of.
// The base destructor then removes the folder; it knows nothing of the processes held here, so
// they must be gone by then.
SwaySession::~SwaySession() {
  pointer_.Kill();
  keyboard_.Kill();
  compositor_.Kill();
  outer_.Kill();
}

SessionToolRun SwaySession::MsgTo(const std::string& ipc,
                                  const std::vector<std::string>& args) const {
  // Naming the socket picks between the two sways of a nested session and overrides any SWAYSOCK
  // in the environment.
  std::vector<std::string> full = {"--socket", ipc};
  full.insert(full.end(), args.begin(), args.end());
  return Run("swaymsg", full);
}

SessionToolRun SwaySession::Msg(const std::vector<std::string>& args) const {
  return MsgTo(ipcSocket_, args);
}

bool SwaySession::Unplug(const std::string& output, std::string* why) const {
  if (!nested_) {
    *why = "only a nested session's outputs can be unplugged";
    return false;
  }
  // Each output of the inner sway is a window titled like "wlroots - WL-1" in the outer one.
  // Success means that the outer sway took the command; the inner one drops the output in its own
  // time afterwards.
  SessionToolRun run = MsgTo(outerIpc_, {"[title=\"wlroots - " + output + "\"]", "kill"});
  if (run.exitCode != 0) *why = run.Describe();
  return run.exitCode == 0;
}

// Numbers start at 1, as in the names SwayConfig writes.
std::string SwaySession::OutputName(int number) const {
  return (nested_ ? "WL-" : "HEADLESS-") + std::to_string(number);
}

bool SwaySession::Capture(const std::string& output, Screenshot* shot, std::string* why) const {
  // Shared by the sessions of this process, so a capture does not reuse an earlier one's file
  // name.
  static int count = 0;
  std::string path = runtimeDir_ + "/capture-" + std::to_string(++count) + ".ppm";
  SessionToolRun run = Run("grim", {"-o", output, "-t", "ppm", path});
  if (!run.finished || run.exitCode != 0) {
    *why = "grim failed: " + run.Describe();
    return false;
  }
  bool ok = ReadPpm(path, shot, why);
  // The file is removed whether or not it could be read, so captures do not pile up during a long
  // session.
  unlink(path.c_str());
  return ok;
}

bool SwaySession::AddPointer(std::string* why) {
  // The program runs from a copy the session's user can reach, and stays in pointer_ so that the
  // pointer lasts beyond this call.
  pointer_ = Spawn(Reachable(BuiltProgram("virtual_pointer")), {});
  if (!pointer_.started() ||
      !WaitUntil([&] { return pointer_.Exited() || pointer_.Stdout().find("ready") != std::string::npos; },
                 std::chrono::seconds(10)) ||
      pointer_.Exited()) {
    *why = "virtual_pointer: " + pointer_.Describe() + " " + pointer_.Stderr();
    return false;
  }
  return true;
}

bool SwaySession::AddKeyboard(std::string* why) {
  if (OnPath("wtype").empty()) {
    *why = "wtype is not installed";
    return false;
  }
  // wtype makes its keyboard first, then works through its arguments: a
  // long sleep keeps the keyboard there.
  keyboard_ = Spawn("wtype", {"-s", "3600000"});
  bool there = WaitUntil(
      [&] {
        if (keyboard_.Exited()) return true;
        // A running wtype does not yet mean that sway has its keyboard, so the seat list is asked
        // until one shows.
        SessionToolRun seats = Msg({"-t", "get_seats"});
        return seats.out.find("keyboard") != std::string::npos;
      },
      std::chrono::seconds(10));
  if (!there || keyboard_.Exited()) {
    *why = "wtype: " + keyboard_.Describe() + " " + keyboard_.Stderr();
    return false;
  }
  return true;
}

SessionToolRun SwaySession::Type(const std::vector<std::string>& args) const {
  return Run("wtype", args);
}

// ---- weston --------------------------------------------------------------------

WestonSession::WestonSession(int width, int height) {
  if (!Prepare("weston")) return;
  // The result is not needed here: a failure leaves socket_ empty and its reason in error_. The
  // fixed socket name does not clash between sessions, as each has its own runtime folder. An idle
  // time of 0 keeps weston from blanking the screen.
  Launch(compositor_,
         {"weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
          "--socket=wayland-kelvane",
          "--width=" + std::to_string(width), "--height=" + std::to_string(height),
          "--idle-time=0", "--no-config"},
         {}, "wayland-kelvane", &socket_);
}

std::string WestonSession::Screenshot(std::string* why) const {
  // It writes wayland-screenshot-<time>.png into its working folder.
  std::string dir = runtimeDir_ + "/shots";
  std::error_code ec;
  // An empty folder for each shot means that the one picture in it is the new one. It also deletes
  // the previous shot, so a returned path holds only until the next call.
  fs::remove_all(dir, ec);
  fs::create_directory(dir, ec);
  chown(dir.c_str(), user_.uid, user_.gid);
  // The folder is passed as $0 and so is not parsed as shell code. exec replaces the shell, so the
  // exit code and a kill on timeout are the screenshooter's.
  SessionToolRun run = Run("/bin/sh", {"-c", "cd \"$0\" && exec weston-screenshooter", dir});
  if (!run.finished || run.exitCode != 0) {
    *why = "weston-screenshooter: " + run.Describe();
    return "";
  }
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("wayland-screenshot-", 0) == 0) return entry.path().string();
  }
  *why = "weston-screenshooter wrote no file: " + run.Describe();
  return "";
}

// ---- output lines ----------------------------------------------------------------

int CountLines(const std::string& text, const std::string& prefix) {
  return static_cast<int>(LinesStarting(text, prefix).size());
}

// A last line without its newline counts too, so text read from a running child may end in a line
// that is still being written.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// Counts from the start of the child's output, not from this call. As the wait also ends when the
// child does, the lines are counted again: a child that ended after 2 of 3 lines gives false,
// after 3 true.
bool WaitForLines(ChildProcess& child, const std::string& prefix, int count,
                  std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] { return CountLines(child.Stdout(), prefix) >= count || child.Exited(); }, timeout) &&
         CountLines(child.Stdout(), prefix) >= count;
}

}  // namespace kelvane::test
