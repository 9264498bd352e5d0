// The memory a burst of X events leaves behind. Xlib reads every event that
// has arrived into its queue at once, one block each, and keeps the blocks of
// handled events on a free list for the life of the connection: a flood of
// 300,000 client messages would hold some 60 MB for good. Once the queue is
// empty again after a burst, the free list is given back, and the C library's
// heap with it.
#include "platform/user/x11/event_memory.h"

#include <X11/Xlibint.h>
#include <malloc.h>

#include <cstdlib>

// Xlibint.h's macros (min, max, BOOL...) stay in this file: event_memory.h
// is not included (it would bring nothing the macros could break, but the
// Win32 headers may come with it one day), and the one function is declared
// here as there.

namespace kelvane::user::x11 {

void ReleaseEventMemory(Display* dpy);

void ReleaseEventMemory(Display* dpy) {
  LockDisplay(dpy);
  if (dpy->qlen == 0) {
    _XQEvent* q = dpy->qfree;
    dpy->qfree = nullptr;
    while (q) {
      _XQEvent* next = q->next;
      std::free(q);
      q = next;
    }
  }
  UnlockDisplay(dpy);
  malloc_trim(0);
}

}  // namespace kelvane::user::x11
