// Standard input, output and error held open from the start, for every
// program of the Linux build: the two programs (through their entry,
// platform/user/entry/) and the tools that render without a display.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kelvane {

// Makes sure file descriptors 0, 1 and 2 are open, on /dev/null where one is
// not, so that nothing the program opens later (its X connection, an output
// file) is taken for standard input, output or error, and no diagnostic
// written there lands in it. Called first thing in main(). Returns a mask of
// the descriptors that were closed (bit n for descriptor n). When /dev/null
// cannot be opened the process ends with 1: it could say nothing safely.
inline int OpenStandardStreams() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) _exit(1);
    closed |= 1 << fd;
  }
  return closed;
}

}  // namespace kelvane
