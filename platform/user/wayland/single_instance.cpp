// One instance per login session and compositor: an exclusive lock on a file
// in XDG_RUNTIME_DIR (the user's own folder, mode 0700, gone at logout),
// named for the program and the compositor's socket. The lock is the
// kernel's: taken in one step, and gone with the process however it ends.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/user/wayland/wayland_backend.h"
#include "platform/user/wayland/wayland_state.h"

namespace kelvane::user::wayland {

namespace {

// A name made safe to be one file name: letters, digits, '-', '_' and '.'
// stay, anything else (a '/' of a socket's path among them) becomes '_'.
std::string FileNamePart(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.';
    out += safe ? c : '_';
  }
  return out;
}

}  // namespace

bool WaylandBackend::ClaimSingleInstance(const char* name) {
  State& s = *state_;
  if (s.instanceLock >= 0) return true;
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/' || !name || !*name) return false;
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  std::string path = std::string(dir) + "/kelvane-" + FileNamePart(name) + "-" +
                     FileNamePart(socket && *socket ? socket : "wayland-0") + ".lock";
  // O_NOFOLLOW: a link planted under that name leads nowhere.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  s.instanceLock = fd;
  return true;
}

}  // namespace kelvane::user::wayland
