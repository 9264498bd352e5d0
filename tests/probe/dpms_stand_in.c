/* A library to preload into a program (LD_PRELOAD) that answers the DPMS
 * extension's questions in place of an X server that has no power management
 * (Xvfb and every server that runs here without a display device): the
 * extension is there and enabled, and the monitor's power level is the word
 * in the file named by KELVANE_DPMS_LEVEL ("on", "standby", "suspend" or
 * "off"; a missing or unreadable file is "on"). Read again at every question,
 * so a test changes the level while the program runs.
 *
 * The program asks through XCB without waiting (xcb_dpms_info, then
 * xcb_poll_for_reply on its sequence number): the stand-in hands out
 * sequence numbers of its own, far above any real one, and answers those;
 * every other question goes to XCB. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

/* The power levels and the reply as the DPMS protocol lays them out. */
enum { kModeOn = 0, kModeStandby = 1, kModeSuspend = 2, kModeOff = 3 };
typedef struct {
  uint8_t response_type;
  uint8_t pad0;
  uint16_t sequence;
  uint32_t length;
  uint16_t power_level;
  uint8_t state;
  uint8_t pad1[21];
} InfoReply;

static const unsigned int kFirstOwnSequence = 0xF0000000u;
static unsigned int g_next = 0xF0000000u;

static uint16_t LevelFromFile(void) {
  const char* path = getenv("KELVANE_DPMS_LEVEL");
  char word[16] = {0};
  if (path && *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (read(fd, word, sizeof word - 1) < 0) word[0] = 0;
      close(fd);
    }
  }
  if (strncmp(word, "standby", 7) == 0) return kModeStandby;
  if (strncmp(word, "suspend", 7) == 0) return kModeSuspend;
  if (strncmp(word, "off", 3) == 0) return kModeOff;
  return kModeOn;
}

const xcb_query_extension_reply_t* xcb_get_extension_data(xcb_connection_t* c,
                                                          xcb_extension_t* ext) {
  static xcb_query_extension_reply_t present;
  if (ext && ext->name && strcmp(ext->name, "DPMS") == 0) {
    present.present = 1;
    return &present;
  }
  const xcb_query_extension_reply_t* (*real)(xcb_connection_t*, xcb_extension_t*) =
      (const xcb_query_extension_reply_t* (*)(xcb_connection_t*, xcb_extension_t*))dlsym(
          RTLD_NEXT, "xcb_get_extension_data");
  return real(c, ext);
}

/* The cookie type of xcb/dpms.h, declared here so that the stand-in needs
 * none of the extension's library. */
typedef struct {
  unsigned int sequence;
} xcb_dpms_info_cookie_t;

xcb_dpms_info_cookie_t xcb_dpms_info(xcb_connection_t* c) {
  (void)c;
  xcb_dpms_info_cookie_t cookie = {g_next++};
  if (g_next == 0) g_next = kFirstOwnSequence;
  return cookie;
}

int xcb_poll_for_reply(xcb_connection_t* c, unsigned int request, void** reply,
                       xcb_generic_error_t** error) {
  if (request >= kFirstOwnSequence) {
    InfoReply* r = calloc(1, sizeof *r);
    if (!r) return 0;
    r->response_type = 1;
    r->power_level = LevelFromFile();
    r->state = 1;
    *reply = r;
    if (error) *error = NULL;
    return 1;
  }
  int (*real)(xcb_connection_t*, unsigned int, void**, xcb_generic_error_t**) =
      (int (*)(xcb_connection_t*, unsigned int, void**, xcb_generic_error_t**))dlsym(
          RTLD_NEXT, "xcb_poll_for_reply");
  return real(c, request, reply, error);
}
