// A slow link between X clients and a test's server: a proxy on a display of
// its own that passes each connection's bytes on to the real server after a
// delay in each direction, and reads the protocol as it goes by. It notes
// when each request reaches the server and each reply reaches the client,
// and counts the round trips a client waits for: a reply to the last request
// the client had sent (so it sent nothing more while it waited). The
// connection's setup counts as one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

// What one client connection did, as the proxy saw it. Times are
// milliseconds on the steady clock since the proxy started (XProxy::Now()).
struct ProxiedRequest {
  double atServerMs = 0;  // when the proxy passed it on to the server
  int major = 0;          // the opcode
  int minor = 0;          // the second byte (an extension's request)
  std::string extension;  // the extension's name, for an extension's request
  std::uint64_t sequence = 0;
  std::string head;       // its first bytes (up to 64)
  bool bigEndian = false; // the client's byte order
  // The 32-bit word at byte `at` of the head (0 past it).
  std::uint32_t Word(std::size_t at) const;
};

struct ProxiedWait {
  double atClientMs = 0;   // when the reply reached the client
  std::uint64_t sequence;  // of the request waited for (0: the setup)
  int major = 0, minor = 0;
  std::string extension;
};

struct ProxiedConnection {
  double openedMs = 0;
  bool closed = false;
  double closedMs = 0;
  std::vector<ProxiedRequest> requests;
  std::vector<ProxiedWait> waits;
  // Requests of `major` (and `minor`, when >= 0) of `extension` ("" for the
  // core protocol), in order.
  std::vector<ProxiedRequest> Find(int major, int minor = -1,
                                   const std::string& extension = "") const;
  std::vector<ProxiedRequest> FindExtension(const std::string& extension, int minor) const;
  // The round trips waited for before `ms` (reply at the client).
  int WaitsBefore(double ms) const;
};

class XProxy {
 public:
  // Forwards to the server `targetDisplay` (":N") with `delay` each way.
  XProxy(const std::string& targetDisplay, std::chrono::milliseconds delay);
  ~XProxy();
  XProxy(const XProxy&) = delete;
  XProxy& operator=(const XProxy&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  // ":M", for a client's DISPLAY.
  const std::string& display() const { return display_; }

  // Milliseconds since the proxy started.
  double Now() const;
  // The delay each way for the bytes read from now on (those on their way
  // keep theirs, and their order).
  void SetDelay(std::chrono::milliseconds delay);
  // A copy of what the connections did so far, in the order they came.
  std::vector<ProxiedConnection> Connections() const;

 private:
  struct Link;
  void Run();

  std::string target_;
  std::chrono::milliseconds delay_;  // guarded by mutex_
  std::chrono::steady_clock::time_point start_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::string display_;
  std::string error_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Link>> links_;
  std::thread thread_;
};

// A display that takes connections and never answers: each client's setup
// is read and left unanswered. For as long as the object lives.
class SilentDisplay {
 public:
  SilentDisplay();
  ~SilentDisplay();
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // The connections taken so far.
  int accepted() const;

 private:
  void Run();
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::string display_;
  mutable std::mutex mutex_;
  int accepted_ = 0;
  std::thread thread_;
};

}  // namespace kelvane::test
