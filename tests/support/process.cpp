/*
 * Runs a program as a child process and keeps its output in two in-memory files, so it can be read
 * at any time, also after the child ended. Spawn prepares the arguments and environment, forks,
 * and learns over a pipe whether exec worked. The child is reaped through Exited, Kill or Spawn's
 * failure path, and Collect stores the status the first two obtain. Reset, used by the destructor
 * and by move assignment, kills first, then checks the captured errors for sanitizer reports, then
 * closes the files.
 */
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kelvane::test {

void SleepMs(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep stores the
  // time left in ts, so the loop sleeps just the remainder.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string ReadAllFrom(int fd) {
  std::string out;
  if (fd < 0) return out;
  char buf[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the file position alone. The child shares that position through its inherited
    // descriptor, so a plain read or seek here would move the place where its next output lands.
    ssize_t n = pread(fd, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    offset += n;
  }
  return out;
}

std::string BuiltProgram(const std::string& name) {
  return std::string(KELVANE_BINARY_DIR) + "/" + name;
}

namespace {

// A sanitizer report in a child's output fails the test that ran the child,
// also when the test never looks at how the child ended.
void FailOnSanitizerReport(const std::string& err) {
  for (const char* marker : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"}) {
    if (err.find(marker) != std::string::npos) {
      ADD_FAILURE() << "a child process reported a sanitizer error:\n" << err;
      return;
    }
  }
}

}  // namespace

ChildProcess::~ChildProcess() { Reset(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Reset();
    // The source is left with no pid and no descriptors, so its destructor neither kills the child
    // nor closes files that now belong here.
    pid_ = std::exchange(other.pid_, -1);
    exited_ = std::exchange(other.exited_, false);
    exitCode_ = std::exchange(other.exitCode_, -1);
    termSignal_ = std::exchange(other.termSignal_, 0);
    outFd_ = std::exchange(other.outFd_, -1);
    errFd_ = std::exchange(other.errFd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

void ChildProcess::Reset() {
  Kill();
  // Kill came first, so the output is complete here. pid_ stays positive after the child is reaped
  // and means "was started"; only the lines below clear it.
  if (pid_ > 0 && errFd_ >= 0) FailOnSanitizerReport(ReadAllFrom(errFd_));
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  outFd_ = errFd_ = -1;
  pid_ = -1;
}

ChildProcess ChildProcess::Spawn(const std::string& program,
                                 const std::vector<std::string>& args,
                                 const SpawnOptions& options) {
  ChildProcess child;
  child.outFd_ = memfd_create("child-stdout", MFD_CLOEXEC);
  child.errFd_ = memfd_create("child-stderr", MFD_CLOEXEC);
  if (child.outFd_ < 0 || child.errFd_ < 0) {
    child.error_ = std::string("memfd_create: ") + std::strerror(errno);
    return child;
  }

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> envStrings;
  // Drops an inherited variable that is unset or about to be set again, so no name appears twice.
  // DISPLAY always goes: a child must not reach the developer's own display by accident.
  auto removed = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY") return true;
    for (const auto& u : options.unset)
      if (u == name) return true;
    for (const auto& [n, v] : options.env)
      if (n == name) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!removed(*e)) envStrings.emplace_back(*e);
  if (!options.display.empty()) envStrings.push_back("DISPLAY=" + options.display);
  for (const auto& [n, v] : options.env) envStrings.push_back(n + "=" + v);
  std::vector<char*> envp;
  // The pointers lead into envStrings, which must not grow from here on: a reallocation would
  // leave them dangling. The same holds for argStrings and argv.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  for (const auto& a : args) argStrings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A pipe closed on exec reports an exec failure (errno) to the parent.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    child.error_ = std::string("pipe2: ") + std::strerror(errno);
    return child;
  }
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    child.error_ = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    if (devnull >= 0) close(devnull);
    return child;
  }
  if (pid == 0) {
    // A test program that is killed takes its servers and programs with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal would come any more; a changed
    // parent pid shows that case.
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    if (devnull >= 0) dup2(devnull, 0);
    // The copies made by dup2 do not carry close-on-exec, so they survive execve while the
    // original descriptors close.
    dup2(child.outFd_, 1);
    dup2(child.errFd_, 2);
    // A blocked signal mask is inherited through exec, so it is emptied for the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  // The parent's copy of the write end has to go, or the read below would never see end of file
  // after a successful exec.
  close(report[1]);
  if (devnull >= 0) close(devnull);
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  child.pid_ = pid;
  // A full int means exec failed and holds its errno; a successful exec closes the pipe and gives
  // n == 0. The failed child is reaped here, and pid_ back at -1 makes started() false.
  if (n == static_cast<ssize_t>(sizeof err)) {
    child.error_ = "exec " + program + ": " + std::strerror(err);
    int status;
    waitpid(pid, &status, 0);
    child.pid_ = -1;
  }
  return child;
}

void ChildProcess::Collect(int status) {
  exited_ = true;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
    termSignal_ = 0;
  } else if (WIFSIGNALED(status)) {
    exitCode_ = -1;
    termSignal_ = WTERMSIG(status);
  }
}

bool ChildProcess::Exited() {
  if (pid_ <= 0) return true;
  // The status can be fetched from the system only once, so after Collect the stored result
  // answers and waitpid is not called again.
  if (exited_) return true;
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) Collect(status);
  return exited_;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
  return WaitUntil([this] { return Exited(); }, timeout);
}

void ChildProcess::Signal(int sig) {
  // Exited runs first because a reaped pid may be given to another process; until it is reaped,
  // the number stays the child's.
  if (pid_ > 0 && !Exited()) kill(pid_, sig);
}

void ChildProcess::Kill() {
  if (pid_ <= 0 || exited_) return;
  if (Exited()) return;
  kill(pid_, SIGKILL);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Collect(status);
}

std::string ChildProcess::Stdout() const { return ReadAllFrom(outFd_); }
std::string ChildProcess::Stderr() const { return ReadAllFrom(errFd_); }

std::string ChildProcess::Describe() const {
  if (pid_ <= 0) return "not started: " + error_;
  if (!exited_) return "running";
  if (termSignal_ != 0) return "signal " + std::to_string(termSignal_);
  return "exit " + std::to_string(exitCode_);
}

}  // namespace kelvane::test
