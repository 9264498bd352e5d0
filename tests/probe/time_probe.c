/* A library to preload into a program (LD_PRELOAD) that notes each call of
 * time(): the moment of the call on the wall clock, in nanoseconds since the
 * epoch, and the second that time() returned, one line per call, appended to
 * the file named by KELVANE_TIME_PROBE. Without that variable it only passes
 * the call on. The frames of both programs read the time this way once each,
 * so the lines are the moments the frames read the clock.
 *
 * Loaded before libfaketime, it notes the faked clock. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int ProbeFile(void) {
  static int fd = -2;
  if (fd == -2) {
    const char* path = getenv("KELVANE_TIME_PROBE");
    fd = path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  return fd;
}

time_t time(time_t* out) {
  static time_t (*next)(time_t*);
  if (!next) next = (time_t (*)(time_t*))dlsym(RTLD_NEXT, "time");
  struct timespec at;
  clock_gettime(CLOCK_REALTIME, &at);
  time_t t = next(out);
  int fd = ProbeFile();
  if (fd >= 0) {
    char line[64];
    int n = snprintf(line, sizeof line, "%lld %lld\n",
                     (long long)at.tv_sec * 1000000000LL + at.tv_nsec, (long long)t);
    if (n > 0 && write(fd, line, (size_t)n) < 0) {
      /* nothing to do: the note is lost */
    }
  }
  return t;
}
