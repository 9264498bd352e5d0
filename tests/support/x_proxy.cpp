/*
 * Puts a display of its own in front of a real X server, delays the bytes in both directions, and
 * records the requests and the times a client waited for a reply. XProxy::Run, on its own thread,
 * pairs each client with a server connection, parses what it reads with FromClient or FromServer,
 * and sends the same bytes on once they are due. A delivered reply becomes a wait if no later
 * request was read from that client. The mutex guards the links and the delay against the test's
 * thread, and a byte in the wake pipe ends the loop before the destructor closes the sockets.
 * SilentDisplay accepts clients in the same way but sends them nothing.
 */
#include "tests/support/x_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

namespace kelvane::test {

namespace {

// The abstract socket of display number `n`, as Xlib looks for it first.
sockaddr_un DisplayAddress(int n, bool abstract) {
  // Zero-filled, so the path copied in below ends in a NUL, which AddressLength relies on.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
  char* at = address.sun_path;
  // A leading NUL puts the name in Linux's abstract namespace, where it has no file and vanishes
  // with its socket.
  if (abstract) *at++ = '\0';
  std::memcpy(at, path.data(), path.size());
  return address;
}

// The length of an abstract address is part of its name, so it must stop at the last character and
// not take in the zeros behind it. For display 400 on Linux that is 2 bytes of family, 1 NUL and
// 19 of path: 22.
socklen_t AddressLength(const sockaddr_un& address, bool abstract) {
  const char* path = address.sun_path + (abstract ? 1 : 0);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) +
                                std::strlen(path));
}

// ":n". Formatted, not ":" + std::to_string(n): gcc 12 at -O3 warns wrongly
// (-Wrestrict) about that operator+.
std::string DisplayName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, ":%d", n);
  return name;
}

// Listens on the first free display number from 400 up; its number, or -1.
int ListenOnFreeDisplay(int* fd) {
  // Binding is what claims a number, so two processes searching at once cannot get the same one.
  // *fd is set on success alone, and the caller then owns it.
  for (int n = 400; n < 1000; ++n) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_un address = DisplayAddress(n, true);
    // A display of that number with a socket in the file system is taken too.
    if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0 &&
        bind(s, reinterpret_cast<sockaddr*>(&address), AddressLength(address, true)) == 0 &&
        listen(s, 16) == 0) {
      *fd = s;
      return n;
    }
    // The next number gets a new socket, since this one may already be bound.
    close(s);
  }
  return -1;
}

// Takes only local names: ":5" works, "host:5" gives -1. atoi stops at a dot, so ":5.0" is display
// 5 too. The caller owns the returned socket, which is still blocking.
int ConnectToDisplay(const std::string& display) {
  if (display.size() < 2 || display[0] != ':') return -1;
  int n = std::atoi(display.c_str() + 1);
  for (bool abstract : {true, false}) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_un address = DisplayAddress(n, abstract);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), AddressLength(address, abstract)) == 0)
      return s;
    close(s);
  }
  return -1;
}

// One thread serves all connections, so a read or send that blocked would hold up the others. The
// flags are read first to keep those already set.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// `at` is a byte offset into the kept head, which is at most 64 bytes long. Beyond it the result
// is 0, which cannot be told from a real zero. Bytes 01 02 03 04 give 0x01020304 in big-endian
// order and 0x04030201 otherwise.
std::uint32_t ProxiedRequest::Word(std::size_t at) const {
  if (at + 4 > head.size()) return 0;
  auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(head[at + i]));
  };
  return bigEndian ? (u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3))
                   : (u(3) << 24 | u(2) << 16 | u(1) << 8 | u(0));
}

// A negative minor matches any. The extension must match as well, and is empty for core requests,
// whose minor is just the request's second byte.
std::vector<ProxiedRequest> ProxiedConnection::Find(int major, int minor,
                                                    const std::string& extension) const {
  std::vector<ProxiedRequest> found;
  for (const ProxiedRequest& r : requests)
    if (r.major == major && (minor < 0 || r.minor == minor) && r.extension == extension)
      found.push_back(r);
  return found;
}

// Looks up by name because a server hands out extensions' major opcodes itself, so they can differ
// between servers.
std::vector<ProxiedRequest> ProxiedConnection::FindExtension(const std::string& extension,
                                                             int minor) const {
  std::vector<ProxiedRequest> found;
  for (const ProxiedRequest& r : requests)
    if (r.extension == extension && r.minor == minor) found.push_back(r);
  return found;
}

// Counts waits that ended strictly before `ms`, in milliseconds on the proxy's own clock.
int ProxiedConnection::WaitsBefore(double ms) const {
  return static_cast<int>(std::count_if(waits.begin(), waits.end(),
                                        [&](const ProxiedWait& w) { return w.atClientMs < ms; }));
}

// One client's connection: its two sockets, what waits to go each way, and
// the protocol read from each direction.
struct XProxy::Link {
  // The bytes of one read, cut wherever that read ended and not at message borders. `written`
  // counts what send has taken so far, so a partial send can go on later.
  struct Chunk {
    double dueMs;
    std::string bytes;
    std::size_t written = 0;
    std::vector<std::uint64_t> replies;  // sequences whose reply (or error) ends here
  };
  int clientFd = -1, serverFd = -1;
  bool clientEof = false, serverEof = false;
  // Just the front chunk is considered for sending, so the bytes keep their order even when
  // SetDelay shortens the delay and a later chunk falls due sooner.
  std::deque<Chunk> toServer, toClient;
  ProxiedConnection record;

  // The client's side: its byte order, whether its setup has gone by, and
  // the bytes of a request not yet whole.
  bool bigEndian = false;
  bool clientSetupDone = false;
  std::string clientPending;
  // Counts requests from 1 without wrapping, while the wire carries just the low 16 bits; 0 stands
  // for the connection setup.
  std::uint64_t lastSequence = 0;
  struct Sent {
    int major = 0, minor = 0;
  };
  // Indexed by the low 16 bits of the sequence, so an entry lasts until the request 65536 later
  // overwrites it.
  std::vector<Sent> recent = std::vector<Sent>(65536);
  std::map<std::uint64_t, std::string> queries;  // QueryExtension requests by sequence
  std::map<int, std::string> extensions;         // major opcode -> name

  bool serverSetupDone = false;
  std::string serverPending;

  // Serves both directions, because the server answers in the byte order the client chose. The
  // caller must have checked that the bytes are there.
  std::uint32_t Card16(const std::string& b, std::size_t at) const {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return bigEndian ? (u(0) << 8 | u(1)) : (u(1) << 8 | u(0));
  }
  std::uint32_t Card32(const std::string& b, std::size_t at) const {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return bigEndian ? (u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3))
                     : (u(3) << 24 | u(2) << 16 | u(1) << 8 | u(0));
  }

  // Core requests have majors below 128. "?" marks an extension opcode for which no QueryExtension
  // answer has been seen on this connection.
  std::string ExtensionOf(int major) const {
    if (major < 128) return "";
    auto it = extensions.find(major);
    return it == extensions.end() ? "?" : it->second;
  }

  // Reads the client's bytes: the setup, then requests.
  void FromClient(const char* data, std::size_t n, double atServerMs) {
    // A read can end in the middle of a request. The loop takes whole ones, moving `at`, and what
    // is left waits here for the next read.
    clientPending.append(data, n);
    std::size_t at = 0;
    for (;;) {
      std::size_t left = clientPending.size() - at;
      if (!clientSetupDone) {
        if (left < 12) break;
        // Must come before the lengths are read, as Card16 depends on it.
        bigEndian = clientPending[at] == 'B';
        std::size_t nameLen = Card16(clientPending, at + 6), dataLen = Card16(clientPending, at + 8);
        // Both authorization fields are padded to 4 bytes: a name of 18 and data of 16 give 12 +
        // 20 + 16 = 48.
        std::size_t total = 12 + ((nameLen + 3) & ~3u) + ((dataLen + 3) & ~3u);
        if (left < total) break;
        at += total;
        clientSetupDone = true;
        continue;
      }
      if (left < 4) break;
      // The length field counts 4-byte units and includes the request's own header.
      std::size_t length = Card16(clientPending, at + 2) * 4u;
      // With that extension a length of 0 means that the real one follows as 32 bits.
      if (length == 0) {  // BIG-REQUESTS
        if (left < 8) break;
        length = Card32(clientPending, at + 4) * 4u;
      }
      // A length of 0 here would leave `at` where it is and the loop would not end.
      if (length < 4) length = 4;
      if (left < length) break;
      ProxiedRequest r;
      r.major = static_cast<unsigned char>(clientPending[at]);
      r.minor = static_cast<unsigned char>(clientPending[at + 1]);
      r.extension = ExtensionOf(r.major);
      // The server numbers requests by counting them, so this count must take in each one exactly
      // once for replies to match.
      r.sequence = ++lastSequence;
      r.atServerMs = atServerMs;
      r.head = clientPending.substr(at, std::min<std::size_t>(length, 64));
      r.bigEndian = bigEndian;
      recent[r.sequence & 0xFFFF] = Sent{r.major, r.minor};
      // The name is kept until the reply tells the opcode. Its length is held to what the request
      // contains, so bytes of the next request do not get in.
      if (r.major == 98 && length >= 8) {  // QueryExtension
        std::size_t nameLen = std::min<std::size_t>(Card16(clientPending, at + 4), length - 8);
        queries[r.sequence] = clientPending.substr(at + 8, nameLen);
      }
      record.requests.push_back(std::move(r));
      at += length;
    }
    clientPending.erase(0, at);
  }

  // Finds the latest request whose low 16 bits are `low`. With lastSequence 65541 and low 65534
  // the distance is 7, giving 65534; with low 3 it is 2, giving 65539. This holds while a reply is
  // fewer than 65536 requests behind.
  std::uint64_t FullSequence(std::uint32_t low) const {
    return lastSequence - ((lastSequence - low) & 0xFFFF);
  }

  // Reads the server's bytes: the setup's answer, then replies, errors and
  // events; the sequences whose replies end in this chunk go with it.
  void FromServer(const char* data, std::size_t n, std::vector<std::uint64_t>* replies) {
    serverPending.append(data, n);
    std::size_t at = 0;
    for (;;) {
      std::size_t left = serverPending.size() - at;
      if (!serverSetupDone) {
        if (left < 8) break;
        // The setup's answer has 8 bytes of head, then as many 4-byte units as the field at offset
        // 6 says.
        std::size_t total = 8 + Card16(serverPending, at + 6) * 4u;
        if (left < total) break;
        at += total;
        serverSetupDone = true;
        // Sequence 0 lets Delivered record the setup as a wait too, if no request has followed it.
        replies->push_back(0);
        continue;
      }
      if (left < 32) break;
      int type = static_cast<unsigned char>(serverPending[at]);
      std::size_t total = 32;
      // Replies (1) and generic events (35) can be longer than 32 bytes: a length field of 2 makes
      // 40. The mask removes the bit that marks an event sent by another client.
      if (type == 1 || (type & 0x7F) == 35) total += Card32(serverPending, at + 4) * 4u;
      if (left < total) break;
      // An error answers a request just as a reply does; events carry a sequence number but answer
      // nothing.
      if (type == 0 || type == 1) {
        std::uint64_t sequence = FullSequence(Card16(serverPending, at + 2));
        replies->push_back(sequence);
        auto query = queries.find(sequence);
        if (query != queries.end()) {
          // Byte 8 says whether the extension is present and byte 9 is its major opcode. It is
          // learnt before the reply is passed on, so the name is known by the time the client can
          // use the opcode.
          if (type == 1 && serverPending[at + 8] != 0)
            extensions[static_cast<unsigned char>(serverPending[at + 9])] = query->second;
          queries.erase(query);
        }
      }
      at += total;
    }
    serverPending.erase(0, at);
  }

  // A reply has reached the client: a wait when the client had sent nothing
  // after the request.
  void Delivered(std::uint64_t sequence, double nowMs) {
    // With 12 requests read, a reply to the 12th is a wait, but one to the 11th is not.
    if (sequence != lastSequence) return;
    ProxiedWait w;
    w.atClientMs = nowMs;
    w.sequence = sequence;
    // The setup has no request behind it, so its opcodes stay as ProxiedWait sets them.
    if (sequence > 0) {
      w.major = recent[sequence & 0xFFFF].major;
      w.minor = recent[sequence & 0xFFFF].minor;
      w.extension = ExtensionOf(w.major);
    }
    record.waits.push_back(w);
  }
};

XProxy::XProxy(const std::string& targetDisplay, std::chrono::milliseconds delay)
    : target_(targetDisplay), delay_(delay), start_(std::chrono::steady_clock::now()) {
  // A trial connection, so that an unreachable server shows up as an error here and not as clients
  // being dropped later.
  int probe = ConnectToDisplay(target_);
  if (probe < 0) {
    error_ = "cannot reach " + target_;
    return;
  }
  close(probe);
  int n = ListenOnFreeDisplay(&listener_);
  if (n < 0) {
    error_ = "no free display number";
    return;
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  display_ = DisplayName(n);
  // Comes last, because Run uses the listener and the pipe from its first round.
  thread_ = std::thread([this] { Run(); });
}

XProxy::~XProxy() {
  if (thread_.joinable()) {
    // The byte wakes a poll that may have no timeout. The thread has to be joined before any
    // descriptor it uses is closed.
    char c = 0;
    (void)!write(wake_[1], &c, 1);
    thread_.join();
  }
  for (auto& link : links_) {
    if (link->clientFd >= 0) close(link->clientFd);
    if (link->serverFd >= 0) close(link->serverFd);
  }
  if (listener_ >= 0) close(listener_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

// Milliseconds since the proxy was made, on a steady clock that changes to the system time do not
// move. The recorded times are on this scale.
double XProxy::Now() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
      .count();
}

// Returns a snapshot that later traffic does not change. Closed connections are in it as well,
// since links stay in the list until the proxy goes.
std::vector<ProxiedConnection> XProxy::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ProxiedConnection> copy;
  for (const auto& link : links_) copy.push_back(link->record);
  return copy;
}

// Applies to bytes read from now on; chunks already queued keep their due times.
void XProxy::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

// Each round builds the poll list, waits, then accepts, reads and sends. The mutex is free during
// the wait, so a test can call Connections or SetDelay meanwhile.
void XProxy::Run() {
  char buffer[65536];
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({listener_, POLLIN, 0});
    double now = Now();
    double nextDue = -1;
    // Runs in step with the poll list behind its two fixed entries: fds[i] belongs to owners[i -
    // 2].
    std::vector<std::pair<Link*, bool>> owners;  // each fd's link, and whether it is the client's
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& l : links_) {
        Link* link = l.get();
        if (link->record.closed) continue;
        auto watch = [&](int fd, bool eof, const std::deque<Link::Chunk>& outgoing, bool client) {
          // A socket at its end stays readable, so asking for POLLIN again would make poll return
          // at once each time. POLLOUT is likewise asked for only when a chunk is due, as an idle
          // socket is nearly always writable.
          short events = eof ? 0 : POLLIN;
          if (!outgoing.empty()) {
            if (outgoing.front().dueMs <= now)
              events |= POLLOUT;
            else if (nextDue < 0 || outgoing.front().dueMs < nextDue)
              nextDue = outgoing.front().dueMs;
          }
          fds.push_back({fd, events, 0});
          owners.push_back({link, client});
        };
        watch(link->clientFd, link->clientEof, link->toClient, true);
        watch(link->serverFd, link->serverEof, link->toServer, false);
      }
    }
    // poll takes whole milliseconds, so the wait is rounded up: 2.4 ms left becomes 3. Rounded
    // down, it would wake before the chunk is due and go round again. -1 waits without limit when
    // nothing is queued for later.
    int timeout = nextDue < 0 ? -1 : static_cast<int>(std::max(0.0, nextDue - now) + 1);
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    // Any event on the wake pipe ends the thread; chunks still queued are not sent.
    if (fds[0].revents) return;
    std::lock_guard<std::mutex> lock(mutex_);
    now = Now();
    const double delayMs = static_cast<double>(delay_.count());
    if (fds[1].revents & POLLIN) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // Each client gets a server connection of its own. If the server cannot be reached by now,
        // the client just sees its connection close.
        int server = ConnectToDisplay(target_);
        if (server < 0) {
          close(client);
        } else {
          SetNonBlocking(client);
          SetNonBlocking(server);
          auto link = std::make_unique<Link>();
          link->clientFd = client;
          link->serverFd = server;
          link->record.openedMs = now;
          links_.push_back(std::move(link));
        }
      }
    }
    // A client accepted in this round is not in fds yet and is first read in the next one.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      Link* link = owners[i - 2].first;
      bool client = owners[i - 2].second;
      if (link->record.closed) continue;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          // The delay applies in each direction, so with 50 ms a request and its reply take at
          // least 100 ms.
          Link::Chunk chunk{now + delayMs, std::string(buffer, static_cast<std::size_t>(n)), 0, {}};
          if (client) {
            link->FromClient(buffer, static_cast<std::size_t>(n), now + delayMs);
            link->toServer.push_back(std::move(chunk));
          } else {
            link->FromServer(buffer, static_cast<std::size_t>(n), &chunk.replies);
            link->toClient.push_back(std::move(chunk));
          }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          (client ? link->clientEof : link->serverEof) = true;
        }
      }
    }
    // What is due goes out, as far as the sockets take it.
    for (auto& l : links_) {
      Link* link = l.get();
      if (link->record.closed) continue;
      auto flush = [&](int fd, std::deque<Link::Chunk>& outgoing, bool toClient) {
        while (!outgoing.empty() && outgoing.front().dueMs <= now) {
          Link::Chunk& c = outgoing.front();
          // A side that has gone must not end the test program by SIGPIPE.
          ssize_t n = send(fd, c.bytes.data() + c.written, c.bytes.size() - c.written, MSG_NOSIGNAL);
          if (n < 0) {
            // The socket is full for now: the chunk stays at the front with its count, and a later
            // round goes on from there.
            if (errno == EAGAIN || errno == EINTR) return;
            // Nothing more can reach this side, so its queue is dropped and it is marked as gone.
            outgoing.clear();
            (toClient ? link->clientEof : link->serverEof) = true;
            return;
          }
          c.written += static_cast<std::size_t>(n);
          if (c.written < c.bytes.size()) return;
          // Replies count as delivered once their whole chunk is written, not when its first bytes
          // are.
          if (toClient)
            for (std::uint64_t s : c.replies) link->Delivered(s, now);
          outgoing.pop_front();
        }
      };
      flush(link->clientFd, link->toClient, true);
      flush(link->serverFd, link->toServer, false);
      // A side that has gone ends the connection once what it sent is passed on.
      bool ended = (link->clientEof && link->toServer.empty()) ||
                   (link->serverEof && link->toClient.empty());
      if (ended) {
        close(link->clientFd);
        close(link->serverFd);
        // The numbers can be reused by other descriptors after the close; -1 keeps the destructor
        // from closing those. The link itself stays for its record.
        link->clientFd = link->serverFd = -1;
        link->record.closed = true;
        link->record.closedMs = now;
      }
    }
  }
}

// On failure display_ is left as it was and no thread starts; the destructor then just closes what
// was opened.
SilentDisplay::SilentDisplay() {
  int n = ListenOnFreeDisplay(&listener_);
  if (n < 0 || pipe2(wake_, O_CLOEXEC) != 0) return;
  display_ = DisplayName(n);
  thread_ = std::thread([this] { Run(); });
}

// Wakes and joins the thread first, since Run still polls the listener and the pipe until then.
SilentDisplay::~SilentDisplay() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!write(wake_[1], &c, 1);
    thread_.join();
  }
  if (listener_ >= 0) close(listener_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

int SilentDisplay::accepted() const {
  // Run raises the count on its own thread.
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

// The client sockets are local to this thread, so only the count needs the lock. A client's setup
// is read but not answered, which leaves it waiting for as long as it cares to.
void SilentDisplay::Run() {
  std::vector<int> clients;
  char buffer[4096];
  for (;;) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (int c : clients) fds.push_back({c, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        clients.push_back(c);
        std::lock_guard<std::mutex> lock(mutex_);
        ++accepted_;
      }
    }
    // Walks the poll list and not `clients`, so a client can be erased from the latter on the way.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Read and dropped; a client that has gone is let go.
      if (read(fds[i].fd, buffer, sizeof buffer) <= 0) {
        close(fds[i].fd);
        clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
      }
    }
  }
  // Clients still connected at the end see their connection close here.
  for (int c : clients) close(c);
}

}  // namespace kelvane::test
