/* A library to preload into a program (LD_PRELOAD) that refuses it shared
 * memory: every memfd_create fails with ENOMEM, as on a system out of
 * memory. For the tests of what a Wayland client does when it cannot make
 * a buffer. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/mman.h>

int memfd_create(const char* name, unsigned int flags) {
  (void)name;
  (void)flags;
  errno = ENOMEM;
  return -1;
}
