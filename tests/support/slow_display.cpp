/*
 * Relays X connections between clients and a real display, delaying the bytes each way. The
 * constructor claims a free display number and starts a thread in Run, a single poll loop that
 * serves the clients together. Each client gets a Relay of two Directions; a chunk read from one
 * end waits in held until it is due, moves to writing, and is sent on to the other end. The
 * destructor wakes the loop through a pipe and joins the thread before it closes the listening
 * socket and the pipe. Stopping does not wait for held chunks.
 */
#include "tests/support/slow_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace kelvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// The abstract socket of display number `n` ("@/tmp/.X11-unix/Xn").
sockaddr_un AbstractAddress(const std::string& n, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte and is bounded by the address length, not by a
  // terminator. For "600" the name is 1 + 16 + 3 = 20 bytes; counting the padding after it would
  // name a different socket.
  std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + n;
  std::memcpy(address.sun_path, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  return address;
}

// A connection to the server of `display` (":N"), its abstract socket or,
// failing that, its socket file; -1 when neither answers.
int ConnectTo(const std::string& display) {
  // ":5.0" gives "5": the display number without the screen. Without a colon, find returns npos,
  // and adding 1 wraps to 0, which keeps the whole string.
  std::string n = display.substr(display.find(':') + 1);
  n = n.substr(0, n.find('.'));
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    socklen_t length;
    sockaddr_un address = AbstractAddress(n, &length);
    if (attempt == 1) {
      address = sockaddr_un{};
      address.sun_family = AF_UNIX;
      std::string path = "/tmp/.X11-unix/X" + n;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      length = sizeof address;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
    close(fd);
  }
  return -1;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Bytes read from one end, each chunk held until its time, written to the
// other end.
struct Direction {
  // The delay is the same for every chunk, so due times never decrease along held and its front is
  // always the next one due.
  int from = -1, to = -1;
  std::deque<std::pair<Clock::time_point, std::string>> held;
  std::string writing;  // due, partly written
  bool ended = false;   // `from` closed: shut `to` once all is written
};

struct Relay {
  Direction up, down;  // client to server, server to client
  bool Done() const {
    return up.ended && down.ended && up.held.empty() && down.held.empty() && up.writing.empty() &&
           down.writing.empty();
  }
};

}  // namespace

SlowDisplay::SlowDisplay(const std::string& display, std::chrono::milliseconds delay)
    : target_(display), delay_(delay) {
  // An abstract name in use makes bind fail, so the first free number from 600 to 999 is taken.
  for (int n = 600; n < 1000 && listenFd_ < 0; ++n) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    socklen_t length;
    sockaddr_un address = AbstractAddress(std::to_string(n), &length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 16) == 0) {
      listenFd_ = fd;
      display_ = ":" + std::to_string(n);
    } else {
      close(fd);
    }
  }
  if (listenFd_ < 0 || pipe2(stopFd_, O_CLOEXEC) != 0) {
    error_ = std::string("no display to listen on: ") + std::strerror(errno);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return;
  }
  // The thread starts last, when the descriptors it uses are in place. Non-blocking, because a
  // client may be gone between poll and accept4, which would then hang the loop.
  SetNonBlocking(listenFd_);
  thread_ = std::thread([this] { Run(); });
}

SlowDisplay::~SlowDisplay() {
  if (thread_.joinable()) {
    // The byte makes the pipe readable and ends Run's poll; the descriptors are closed only after
    // the join, when the thread no longer uses them.
    char stop = 0;
    (void)!write(stopFd_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {listenFd_, stopFd_[0], stopFd_[1]})
    if (fd >= 0) close(fd);
}

void SlowDisplay::Run() {
  std::vector<std::unique_ptr<Relay>> relays;
  for (;;) {
    // What to wait for: a new client, the stop, bytes to read, room to write,
    // and the time the next held chunk is due.
    std::vector<pollfd> fds = {{stopFd_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    // Runs parallel to fds: owners[i] is the direction that asked for fds[i]. The first two
    // entries, the stop pipe and the listener, have none.
    std::vector<Direction*> owners = {nullptr, nullptr};
    Clock::time_point now = Clock::now(), next = now + std::chrono::hours(1);
    for (auto& relay : relays) {
      for (Direction* d : {&relay->up, &relay->down}) {
        // The next chunk moves over only once the previous one is written out, which keeps the
        // bytes in order.
        while (d->writing.empty() && !d->held.empty() && d->held.front().first <= now) {
          d->writing = std::move(d->held.front().second);
          d->held.pop_front();
        }
        if (!d->held.empty() && d->held.front().first < next) next = d->held.front().first;
        if (!d->ended) {
          fds.push_back({d->from, POLLIN, 0});
          owners.push_back(d);
        }
        if (!d->writing.empty()) {
          fds.push_back({d->to, POLLOUT, 0});
          owners.push_back(d);
        }
      }
    }
    // The cast cuts off fractions, so 1 is added: 2.4 ms left becomes 3. Waking after 2 would find
    // the chunk not yet due and poll again for nothing.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      int server = client >= 0 ? ConnectTo(target_) : -1;
      if (server >= 0) {
        SetNonBlocking(server);
        auto relay = std::make_unique<Relay>();
        // Both directions share the same two descriptors, crosswise: the client is up.from and
        // down.to, the server up.to and down.from.
        relay->up.from = relay->down.to = client;
        relay->up.to = relay->down.from = server;
        relays.push_back(std::move(relay));
      } else if (client >= 0) {
        close(client);
      }
    }
    // Read again after the poll, so the delay counts from the chunk's arrival: with 50 ms, bytes
    // read at 1000 are due at 1050.
    now = Clock::now();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      Direction* d = owners[i];
      // A direction can have two entries in fds, one to read and one to write; the descriptor
      // tells which one this is.
      if (fds[i].fd == d->from && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[65536];
        ssize_t n = read(d->from, buffer, sizeof buffer);
        if (n > 0)
          d->held.push_back({now + delay_, std::string(buffer, static_cast<std::size_t>(n))});
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
          d->ended = true;
      } else if (fds[i].fd == d->to && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
        // With MSG_NOSIGNAL a vanished reader shows up as an error here instead of a SIGPIPE that
        // would end the test program.
        ssize_t n = send(d->to, d->writing.data(), d->writing.size(), MSG_NOSIGNAL);
        if (n > 0) {
          // A partial send leaves the rest in writing, and the next round asks for POLLOUT again.
          d->writing.erase(0, static_cast<std::size_t>(n));
        } else if (errno != EAGAIN && errno != EINTR) {
          // The reader has gone: nothing more goes its way.
          d->writing.clear();
          d->held.clear();
          d->ended = true;
        }
      }
    }
    // An end closed and all it sent passed on: the other end is told.
    for (auto it = relays.begin(); it != relays.end();) {
      Relay& r = **it;
      for (Direction* d : {&r.up, &r.down})
        if (d->ended && d->held.empty() && d->writing.empty()) shutdown(d->to, SHUT_WR);
      // One finished direction is not enough to close, as the other still needs both descriptors.
      // Closing up's pair closes down's as well.
      if (r.Done()) {
        close(r.up.from);
        close(r.up.to);
        it = relays.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace kelvane::test
