// Running a program from a test: its own environment (a DISPLAY, switches),
// its standard output and error captured, waiting with a timeout, and its
// exit status. The child is killed and reaped when the object goes away, and
// killed by the system when the test program itself dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::test {

// Whether this build carries the sanitizers (and so do the programs it runs).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct SpawnOptions {
  // The DISPLAY the child sees; empty leaves the variable out altogether.
  std::string display;
  // Further variables to set (name, value), after DISPLAY.
  std::vector<std::pair<std::string, std::string>> env;
  // Variables to remove from the inherited environment.
  std::vector<std::string> unset;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `args` (argv[0] is the program path). Returns a
  // process whose started() is false when fork or exec failed; error() then
  // says why.
  static ChildProcess Spawn(const std::string& program,
                            const std::vector<std::string>& args,
                            const SpawnOptions& options = {});

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& error() const { return error_; }

  // Waits until the process ends or the timeout passes; true when it ended.
  bool Wait(std::chrono::milliseconds timeout);
  // Whether it has ended (without waiting).
  bool Exited();
  // After it ended: the exit code (-1 when it died from a signal) and the
  // signal that ended it (0 when it exited).
  int exitCode() const { return exitCode_; }
  int termSignal() const { return termSignal_; }

  // Everything written so far to standard output / standard error.
  std::string Stdout() const;
  std::string Stderr() const;

  // Sends a signal (while it runs).
  void Signal(int sig);
  // SIGKILL and reap, if still running.
  void Kill();

  // "exit 0", "signal 11", "running": for failure messages.
  std::string Describe() const;

 private:
  void Reset();
  void Collect(int status);

  pid_t pid_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
  int termSignal_ = 0;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string error_;
};

// The path of a program built into the build directory (kelvane, ...).
std::string BuiltProgram(const std::string& name);

// Polls `condition` every few milliseconds until it holds or `timeout`
// passes; returns its last value.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout);

// Reads a whole file descriptor from offset 0 (used for captured output).
std::string ReadAllFrom(int fd);

void SleepMs(int ms);

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    SleepMs(10);
  }
}

}  // namespace kelvane::test
