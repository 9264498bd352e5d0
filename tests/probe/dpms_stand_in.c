/* A library to preload into a program (LD_PRELOAD) that answers the DPMS
 * extension's two questions in place of an X server that has no power
 * management (Xvfb and every server that runs here without a display
 * device): the extension is there and enabled, and the monitor's power level
 * is the word in the file named by KELVANE_DPMS_LEVEL ("on", "standby",
 * "suspend" or "off"; a missing or unreadable file is "on"). Read again at
 * every question, so a test changes the level while the program runs. */
#include <X11/Xlib.h>
#include <X11/Xmd.h>
#include <X11/extensions/dpms.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static CARD16 LevelFromFile(void) {
  const char* path = getenv("KELVANE_DPMS_LEVEL");
  char word[16] = {0};
  if (path && *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (read(fd, word, sizeof word - 1) < 0) word[0] = 0;
      close(fd);
    }
  }
  if (strncmp(word, "standby", 7) == 0) return DPMSModeStandby;
  if (strncmp(word, "suspend", 7) == 0) return DPMSModeSuspend;
  if (strncmp(word, "off", 3) == 0) return DPMSModeOff;
  return DPMSModeOn;
}

Bool DPMSQueryExtension(Display* dpy, int* event_base, int* error_base) {
  (void)dpy;
  *event_base = 0;
  *error_base = 0;
  return True;
}

Status DPMSInfo(Display* dpy, CARD16* power_level, BOOL* state) {
  (void)dpy;
  *power_level = LevelFromFile();
  *state = True;
  return 1;
}
