// What kelvane_snapshot does to the names it writes to: a regular file is
// replaced whole and keeps its mode and owner, anything else is written into
// and stays what it was, and neither a signal nor a lack of memory leaves a
// temporary file or a crash behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/tools/snapshot_run.h"

namespace kelvane::test {
namespace {

// A small frame, and the same arguments with an output added.
std::vector<std::string> Frame(const std::string& option,
                               const std::string& path) {
  return {"--size", "64x48", "--time", "2006-03-04T10:08:30", option, path};
}

// The PNG of Frame() as the tool writes it to standard output.
std::string FramePng() {
  Outcome run = Snapshot(Frame("--png", "-"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

mode_t TypeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  return bytes;
}

// The reader is there before the tool starts and reads once the tool has
// ended, so a tool that replaced the name instead fails the test rather
// than leaving it waiting for a writer.
TEST(SnapshotTargets, AFifoOrASocketWasReplacedInsteadOfWrittenInto) {
  const std::string png = FramePng();
  for (mode_t type : {S_IFIFO, S_IFSOCK}) {
    SCOPED_TRACE(type == S_IFIFO ? "FIFO" : "socket");
    TempDir dir;
    const std::string path = dir.File("target");
    int reader = -1;
    if (type == S_IFIFO) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
      reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
      reader = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(bind(reader, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
                0)
          << std::strerror(errno);
      ASSERT_EQ(listen(reader, 1), 0);
    }
    ASSERT_GE(reader, 0) << std::strerror(errno);

    Outcome run = Snapshot(Frame("--png", path));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (type == S_IFSOCK) {
      int connection = accept4(reader, nullptr, nullptr, SOCK_NONBLOCK);
      close(reader);
      reader = connection;
    }
    ASSERT_GE(reader, 0) << std::strerror(errno);
    std::string received = ReadAll(reader);
    EXPECT_TRUE(received == png) << received.size() << " bytes, not the "
                                 << png.size() << " of the PNG";
    close(reader);
    EXPECT_EQ(TypeOf(path), type);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});
  }
}

// A scratch device made here (the machine's own /dev is never touched):
// written into, it stays the device it was; a write it refuses is reported.
TEST(SnapshotTargets, ADeviceNodeWasReplacedByAPng) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  struct Case {
    const char* name;
    unsigned minor;  // of the memory devices (major 1)
    int exitCode;
    const char* error;
  };
  for (Case c : {Case{"null", 3, 0, ""},
                 Case{"full", 7, 1, "No space left on device"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File(c.name);
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0)
      GTEST_SKIP() << "mknod: " << std::strerror(errno);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    int probe = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) GTEST_SKIP() << "scratch device: " << std::strerror(errno);
    close(probe);

    Outcome run = Snapshot(Frame("--png", path));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(CountLines(run.err), c.exitCode == 0 ? 0 : 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, c.minor));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{c.name});
  }
}

TEST(SnapshotTargets, AReplacedFileLostItsModeAndOwner) {
  const bool root = geteuid() == 0;
  for (mode_t mode : {0600u, 0640u, 0755u, 0444u}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = dir.File("frame.png");
    WriteFile(path, "an older picture");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    }

    Outcome run = Snapshot(Frame("--png", path));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Image image;
    EXPECT_TRUE(ReadPng(path, &image));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.png"});
  }
}

// A link to a file replaces the file and stays a link; a link to nothing is
// refused rather than followed; a link to the tool's standard output is
// written through it, appending when the shell appends.
TEST(SnapshotTargets, ALinkWasReplacedInsteadOfItsFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
  WriteFile(dir.File("real/frame.png"), "an older picture");
  ASSERT_EQ(chmod(dir.File("real/frame.png").c_str(), 0600), 0);
  ASSERT_EQ(symlink("real/frame.png", dir.File("link").c_str()), 0);
  Outcome run = Snapshot(Frame("--png", dir.File("link")));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(TypeOf(dir.File("link")), S_IFLNK);
  EXPECT_TRUE(ReadFile(dir.File("real/frame.png")) == FramePng());
  struct stat st;
  ASSERT_EQ(stat(dir.File("real/frame.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(TempDir::List(dir.File("real")),
            std::vector<std::string>{"frame.png"});

  ASSERT_EQ(symlink("nowhere/frame.png", dir.File("dangling").c_str()), 0);
  run = Snapshot(Frame("--png", dir.File("dangling")));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_EQ(TypeOf(dir.File("dangling")), S_IFLNK);
  char target[64] = {};
  EXPECT_GT(readlink(dir.File("dangling").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "nowhere/frame.png");

  // The test's standard output is a file of no name (a memfd).
  ASSERT_EQ(symlink("/proc/self/fd/1", dir.File("out").c_str()), 0);
  run = Snapshot(Frame("--png", dir.File("out")));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out == FramePng()) << run.out.size() << " bytes";
  EXPECT_EQ(TypeOf(dir.File("out")), S_IFLNK);
  WriteFile(dir.File("log"), "before\n");
  run = RunToEnd("/bin/sh", {"-c", "log=$1; shift; exec \"$@\" >> \"$log\"",
                             "sh", dir.File("log"),
                             BuiltProgram("kelvane_snapshot"), "--size",
                             "64x48", "--time", "2006-03-04T10:08:30",
                             "--png", dir.File("out")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadFile(dir.File("log")) == "before\n" + FramePng());
  EXPECT_EQ(TypeOf(dir.File("out")), S_IFLNK);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"dangling", "link", "log",
                                                     "out", "real"}));
}

// Puts a signal's default action back for the tool to inherit (a test run
// in the background may have it ignored), and restores it afterwards.
class DefaultAction {
 public:
  explicit DefaultAction(int sig) : sig_(sig) {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigaction(sig_, &action, &old_);
  }
  ~DefaultAction() { sigaction(sig_, &old_, nullptr); }

 private:
  int sig_;
  struct sigaction old_{};
};

// The PNG waits under its temporary name while opening the trace's FIFO
// waits for a reader that never comes: the signal always finds a temporary
// file to remove.
TEST(SnapshotTargets, AnInterruptLeftTheTemporaryFileBehind) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    DefaultAction defaultAction(sig);
    TempDir dir;
    WriteFile(dir.File("frame.png"), "an older picture");
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ChildProcess child = ChildProcess::Spawn(
        BuiltProgram("kelvane_snapshot"),
        {"--size", "64x48", "--png", dir.File("frame.png"), "--trace",
         dir.File("fifo")});
    ASSERT_TRUE(child.started()) << child.error();
    ASSERT_TRUE(WaitUntil([&] { return dir.Entries().size() == 3; },
                          std::chrono::seconds(10)))
        << ::testing::PrintToString(dir.Entries());
    child.Signal(sig);
    ASSERT_TRUE(child.Wait(std::chrono::seconds(10)));
    EXPECT_EQ(child.termSignal(), sig) << child.Describe();
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo", "frame.png"}));
    EXPECT_EQ(ReadFile(dir.File("frame.png")), "an older picture");
  }
}

// A signal the caller had ignored (nohup, a shell's background job) stays
// ignored: it neither ends the tool nor loses its temporary file, and the
// frame is written once the FIFO has its reader.
TEST(SnapshotTargets, ASignalIgnoredByTheCallerStaysIgnored) {
  TempDir dir;
  WriteFile(dir.File("frame.png"), "an older picture");
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ChildProcess child = ChildProcess::Spawn(
      "/bin/sh", {"-c", "trap '' HUP; exec \"$0\" \"$@\"", BuiltProgram("kelvane_snapshot"),
                  "--size", "64x48", "--time", "2006-03-04T10:08:30", "--png",
                  dir.File("frame.png"), "--trace", dir.File("fifo")});
  ASSERT_TRUE(child.started()) << child.error();
  ASSERT_TRUE(WaitUntil([&] { return dir.Entries().size() == 3; }, std::chrono::seconds(10)))
      << ::testing::PrintToString(dir.Entries());
  child.Signal(SIGHUP);
  SleepMs(300);
  ASSERT_FALSE(child.Exited()) << child.Describe();
  EXPECT_EQ(dir.Entries().size(), 3u);
  int fifo = open(dir.File("fifo").c_str(), O_RDONLY);
  ASSERT_GE(fifo, 0);
  std::string trace;
  char buf[4096];
  for (ssize_t n; (n = read(fifo, buf, sizeof buf)) > 0;) trace.append(buf, static_cast<size_t>(n));
  close(fifo);
  ASSERT_TRUE(child.Wait(std::chrono::seconds(10)));
  EXPECT_EQ(child.exitCode(), 0) << child.Describe() << "\n" << child.Stderr();
  EXPECT_FALSE(trace.empty());
  EXPECT_TRUE(ReadFile(dir.File("frame.png")) == FramePng());
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo", "frame.png"}));
}

// `text` without the lines that begin with `prefix`.
std::string WithoutLinesStarting(const std::string& text, const std::string& prefix) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, prefix.size(), prefix) != 0) kept.append(text, at, end - at);
    at = end;
  }
  return kept;
}

// The tool under a limit on its address space (setrlimit through the
// shell's ulimit), from the least it starts with to enough: every run either
// succeeds or ends with one line and status 1, and some end with "out of
// memory" rather than an uncaught exception.
TEST(SnapshotTargets, RunningOutOfMemoryAborted) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space";
  auto underLimit = [](long kib, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "ulimit -v \"$0\" && exec \"$@\"",
                               std::to_string(kib),
                               BuiltProgram("kelvane_snapshot")});
    return RunToEnd("/bin/sh", args);
  };
  long floor = 2048;
  while (floor < 256 * 1024 && underLimit(floor, {"--help"}).exitCode != 0)
    floor += 2048;

  TempDir dir;
  const std::vector<std::string> args = {"--size", "2048x2048", "--png",
                                         dir.File("f.png"), "--trace",
                                         dir.File("f.txt")};
  int outOfMemory = 0;
  bool succeeded = false;
  for (long kib = floor; kib < floor + 512 * 1024 && !succeeded;
       kib += 4096) {
    SCOPED_TRACE(kib);
    Outcome run = underLimit(kib, args);
    succeeded = run.exitCode == 0;
    if (succeeded) break;
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Short of memory while it reads its configuration, fontconfig reports
    // that itself, on lines of its own; the tool adds one.
    const std::string ours = WithoutLinesStarting(run.err, "Fontconfig ");
    EXPECT_EQ(CountLines(ours), 1) << run.err;
    EXPECT_EQ(ours.rfind("kelvane_snapshot: ", 0), 0u) << run.err;
    outOfMemory += ours == "kelvane_snapshot: out of memory\n";
    EXPECT_TRUE(dir.Entries().empty());
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(outOfMemory, 0);
}

TEST(SnapshotTargets, TheLongestNamesFailedForTheTemporaryName) {
  for (int length : {NAME_MAX - 1, NAME_MAX}) {
    TempDir dir;
    const std::string name(static_cast<std::size_t>(length), 'f');
    Outcome run = Snapshot(Frame("--png", dir.File(name)));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Image image;
    EXPECT_TRUE(ReadPng(dir.File(name), &image)) << length;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
  }
}

}  // namespace
}  // namespace kelvane::test
