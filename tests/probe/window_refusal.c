/* A library to preload into a program (LD_PRELOAD) whose windows cannot be
 * made: XCreateWindow answers 0, no window, for every window that can be seen
 * (InputOutput, or of the parent's class) and sends nothing to the server.
 * Windows that only take input, as the owner of a selection is, are made as
 * usual, so a program that claims its display before making its windows gets
 * as far as the first window it would show. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>

typedef Window (*CreateWindowFunction)(Display*, Window, int, int, unsigned int, unsigned int,
                                       unsigned int, int, unsigned int, Visual*, unsigned long,
                                       XSetWindowAttributes*);

Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned int width,
                     unsigned int height, unsigned int border_width, int depth,
                     unsigned int window_class, Visual* visual, unsigned long valuemask,
                     XSetWindowAttributes* attributes) {
  if (window_class != InputOnly) return 0;
  CreateWindowFunction real = (CreateWindowFunction)dlsym(RTLD_NEXT, "XCreateWindow");
  if (!real) return 0;
  return real(display, parent, x, y, width, height, border_width, depth, window_class, visual,
              valuemask, attributes);
}
