/*
 * Runs Windows programs and host tools as child processes for the tests, all sharing one scratch
 * Wine prefix and one Xvfb display held by the single Suite. A googletest environment builds that
 * state before the first test and takes it down after the last. Suite::SetUp stops at the first
 * step that fails and leaves the reason in error_, which WineTest checks before each test. Start
 * only spawns under Wine, while Run and RunHost also wait through Finish. The registry calls,
 * Helper and the window queries are built on Run and read what the program printed or its exit
 * code.
 */
#include "tests/wine/wine_suite.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kelvane::test::wine {

namespace {

using namespace std::chrono_literals;

// A program of the host, found on the PATH; empty when it is not there.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + name;
    // Empty PATH entries are skipped, so the current directory is not searched through them.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A child that never started comes back with ended false, code -1 and the spawn error in err, so a
// caller that checks ended covers that case and the timeout alike. At the timeout the child is
// killed before its exit code and output are collected.
Finished Finish(ChildProcess& child, std::chrono::milliseconds timeout) {
  Finished f;
  if (!child.started()) {
    f.err = child.error();
    return f;
  }
  f.ended = child.Wait(timeout);
  if (!f.ended) child.Kill();
  f.code = child.exitCode();
  f.out = child.Stdout();
  f.err = child.Stderr();
  return f;
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  // getline drops the empty part after a final separator, so it is put back: "a\tb\t" gives three
  // parts, the last one empty. Empty text gives no parts at all.
  if (!text.empty() && text.back() == by) parts.push_back("");
  return parts;
}

// Registered while static objects are initialised, before the tests run; googletest owns the
// object and deletes it.
class SuiteEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Suite::Get().SetUp(); }
  void TearDown() override { Suite::Get().TearDown(); }
};

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SuiteEnvironment);

}  // namespace

std::string WindowsFile(const std::string& name) {
  return std::string(KELVANE_BINARY_DIR) + "/windows/" + name;
}

std::string WindowsTestProgram(const std::string& name) { return WindowsFile("tests/" + name); }

// Wine maps Z: to the root of the Unix file system, so an absolute path is expected: "/tmp/a"
// becomes "Z:\tmp\a".
std::string DosPath(const std::string& unixPath) {
  std::string out = "Z:" + unixPath;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

Suite& Suite::Get() {
  static Suite suite;
  return suite;
}

std::vector<std::pair<std::string, std::string>> Suite::Environment(
    const std::string& locale) const {
  // These values come from members that Suite::SetUp fills first, so nothing may be spawned before
  // the paths are set. Host tools get them too: wineserver finds the server to act on through
  // WINEPREFIX.
  return {{"WINEPREFIX", prefix_},
          {"WINEDEBUG", "-all"},
          // No Mono or Gecko to be installed (there is no network either),
          // no desktop entries made for the Start menu.
          {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
          {"HOME", root_ + "/home"},
          // Wine's server keeps its socket in a folder of TMPDIR: the
          // suite's own, so the machine's /tmp is left as it was.
          {"TMPDIR", root_ + "/tmp"},
          {"TZ", "UTC"},
          {"LOCPATH", locales_},
          {"LANG", locale},
          {"LC_ALL", locale}};
}

ChildProcess Suite::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::string& locale) {
  static const std::string wine = FindProgram("wine");
  // Wine takes the program as its first argument, either a path or the name of one of its own
  // programs, such as reg or wineboot.
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  SpawnOptions options;
  options.display = server_ ? server_->display() : "";
  options.env = Environment(locale);
  // Values inherited from the user's shell could choose another Wine server, loader or
  // architecture, and LANGUAGE would outrank LC_ALL for translated messages.
  options.unset = {"LANGUAGE", "WINEARCH", "WINESERVER", "WINELOADER"};
  return ChildProcess::Spawn(wine.empty() ? "wine" : wine, all, options);
}

Finished Suite::Run(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout, const std::string& locale) {
  ChildProcess child = Start(program, args, locale);
  return Finish(child, timeout);
}

Finished Suite::RunHost(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds timeout) {
  std::string path = program.find('/') == std::string::npos ? FindProgram(program) : program;
  SpawnOptions options;
  // The display is empty until SetUp has made the server; localedef runs that early and needs
  // none.
  options.display = server_ ? server_->display() : "";
  options.env = Environment(kEnglish);
  ChildProcess child = ChildProcess::Spawn(path.empty() ? program : path, args, options);
  return Finish(child, timeout);
}

// The exit code and standard error are dropped, so a helper that fails shows up only as output
// without the expected text.
std::string Suite::Helper(const std::vector<std::string>& args) {
  return Run(WindowsTestProgram("kelvane_wintest.exe"), args, 20s).out;
}

std::string Suite::RegistryValue(const std::string& key, const std::string& name, bool* found) {
  if (found) *found = false;
  Finished f = Run("reg", {"query", key, "/v", name}, 20s);
  for (const std::string& line : Split(f.out, '\n')) {
    std::stringstream in(line);
    std::string first, type;
    in >> first >> type;
    // The wanted line has the form "Managed  REG_SZ  N"; the key's own heading and blank lines
    // fail this test.
    if (first != name || type.rfind("REG_", 0) != 0) continue;
    std::size_t at = line.find(type) + type.size();
    while (at < line.size() && line[at] == ' ') ++at;
    // The value is the rest of the line rather than one more word, so spaces inside it survive;
    // the carriage return and trailing spaces are cut.
    std::string value = line.substr(at);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    if (found) *found = true;
    return value;
  }
  return "";
}

bool Suite::SetRegistryValue(const std::string& key, const std::string& name,
                             const std::string& value) {
  // With /f, reg overwrites an existing value without stopping to ask.
  Finished f = Run("reg", {"add", key, "/v", name, "/d", value, "/f"}, 20s);
  return f.ended && f.code == 0;
}

bool Suite::DeleteRegistryValue(const std::string& key, const std::string& name) {
  Finished f = Run("reg", {"delete", key, "/v", name, "/f"}, 20s);
  return f.ended && f.code == 0;
}

bool Suite::RegistryKeyExists(const std::string& key) {
  Finished f = Run("reg", {"query", key}, 20s);
  return f.ended && f.code == 0;
}

std::string Suite::UnixPath(const std::string& windowsPath) const {
  std::string rest = windowsPath;
  if (rest.size() >= 2 && (rest[0] == 'C' || rest[0] == 'c') && rest[1] == ':') rest.erase(0, 2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return DriveC() + rest;
}

void Suite::SetUp() {
  namespace fs = std::filesystem;
  root_ = std::string(KELVANE_BINARY_DIR) + "/wine-suite";
  prefix_ = root_ + "/prefix";
  locales_ = root_ + "/locales";
  std::error_code ec;
  // Starting from an empty folder keeps registry values and files of an earlier run out of this
  // one.
  fs::remove_all(root_, ec);
  fs::create_directories(prefix_, ec);
  fs::create_directories(root_ + "/home", ec);
  fs::create_directories(root_ + "/tmp", ec);
  fs::create_directories(locales_, ec);
  if (ec) {
    error_ = "cannot make " + root_ + ": " + ec.message();
    return;
  }
  if (FindProgram("wine").empty() || FindProgram("wineserver").empty()) {
    error_ = "Wine is not installed (scripts/deps/windows.txt)";
    return;
  }
  // The locales the tests run in, compiled here from glibc's sources of them.
  for (const char* locale : {kEnglish, kJapanese}) {
    // "en_US.UTF-8" is built from the source "en_US" but stored under its full name, which is the
    // name looked up in LOCPATH.
    std::string name(locale);
    Finished made = RunHost("localedef", {"-i", name.substr(0, name.find('.')), "-f", "UTF-8",
                                          locales_ + "/" + name},
                            60s);
    if (!made.ended || made.code != 0) {
      error_ = "localedef cannot make " + name + ": " + made.err;
      return;
    }
  }
  server_ = std::make_unique<XvfbServer>(XvfbOptions{});
  if (!server_->ok()) {
    error_ = "Xvfb: " + server_->error();
    return;
  }
  x_ = server_->Connect();
  // One server for the suite's Wine programs, kept running between them, so
  // each starts in a tenth of a second; then the prefix itself.
  Finished server = RunHost("wineserver", {"-p"}, 30s);
  if (!server.ended || server.code != 0) {
    error_ = "wineserver -p: " + server.err;
    return;
  }
  auto began = std::chrono::steady_clock::now();
  Finished boot = Run("wineboot", {"--init"}, 180s);
  if (!boot.ended || boot.code != 0) {
    error_ = "wineboot --init " + std::string(boot.ended ? "failed: " : "took too long: ") +
             boot.err;
    return;
  }
  std::printf("[ wine     ] prefix made in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  // No window manager: Wine's X11 driver places and decorates its windows.
  if (!SetRegistryValue("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N"))
    error_ = "cannot set Wine's X11 driver to unmanaged windows";
}

void Suite::TearDown() {
  // The server was started to persist, so it has to be told to quit. An empty prefix_ means SetUp
  // never ran and there is none to stop.
  if (!prefix_.empty() && !FindProgram("wineserver").empty()) RunHost("wineserver", {"-k"}, 30s);
  // The connection is closed while the X server still runs, because Xlib by default ends the whole
  // process when it loses its server.
  if (x_) XCloseDisplay(x_);
  x_ = nullptr;
  server_.reset();
}

std::vector<TopWindow> TopWindows(const std::string& className) {
  std::vector<TopWindow> found;
  for (const std::string& line : Split(Suite::Get().Helper({"windows", className}), '\n')) {
    std::vector<std::string> f = Split(line, '\t');
    // A window is six fields: handle, title, pid, visible, foreground and "x y width height".
    // Other lines are skipped, such as the empty part after the last newline.
    if (f.size() != 6) continue;
    TopWindow w;
    w.handle = std::strtoull(f[0].c_str(), nullptr, 10);
    w.title = f[1];
    w.pid = std::strtoul(f[2].c_str(), nullptr, 10);
    w.visible = f[3] == "1";
    w.foreground = f[4] == "1";
    std::stringstream rect(f[5]);
    rect >> w.x >> w.y >> w.width >> w.height;
    found.push_back(w);
  }
  return found;
}

bool WaitForTopWindow(const std::string& className, TopWindow* found,
                      std::chrono::milliseconds timeout) {
  // Each poll runs the helper under Wine again; found is written only when a visible window turns
  // up, and the first one listed wins.
  return WaitUntil(
      [&] {
        for (const TopWindow& w : TopWindows(className)) {
          if (!w.visible) continue;
          *found = w;
          return true;
        }
        return false;
      },
      timeout);
}

bool WaitForFrames(int times, std::chrono::milliseconds timeout) {
  Display* x = Suite::Get().x();
  Screenshot last = CaptureRoot(x);
  int changes = 0;
  return WaitUntil(
      [&] {
        Screenshot now = CaptureRoot(x);
        // Compares with the last differing capture, so this counts observed changes, not frames:
        // several frames drawn between two polls count once, and a still screen counts nothing.
        if (now.pixels != last.pixels) {
          ++changes;
          last = std::move(now);
        }
        return changes >= times;
      },
      timeout);
}

}  // namespace kelvane::test::wine
