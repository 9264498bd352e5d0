// A slow connection to a test's X server: a relay, on a display of its own,
// that holds every chunk of bytes going either way for a set time before it
// passes it on, so each round trip a client makes costs twice that time.
// Clients reach it as ":N" (Xlib tries the abstract socket
// "@/tmp/.X11-unix/XN" first, where the relay listens; nothing is written to
// /tmp). The relay runs on a thread of its own and stops with the object.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kelvane::test {

class SlowDisplay {
 public:
  // A relay to `display` (":N" of an Xvfb of this machine) with `delay` each way.
  SlowDisplay(const std::string& display, std::chrono::milliseconds delay);
  ~SlowDisplay();
  SlowDisplay(const SlowDisplay&) = delete;
  SlowDisplay& operator=(const SlowDisplay&) = delete;

  // Whether it listens; error() says why not.
  bool ok() const { return listenFd_ >= 0; }
  const std::string& error() const { return error_; }
  // ":M", for a client's DISPLAY.
  const std::string& display() const { return display_; }

 private:
  void Run();

  std::string target_;
  std::chrono::milliseconds delay_;
  int listenFd_ = -1;
  int stopFd_[2] = {-1, -1};
  std::string display_, error_;
  std::thread thread_;
};

}  // namespace kelvane::test
