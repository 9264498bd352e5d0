// The command line's program name, as Windows starts its programs: quoted
// (up to the closing quote) or not (up to the first blank), then the blanks
// after it (platform/user/process.h).
#include "platform/user/process.h"

namespace kelvane::user {

const char* SkipProgramName(const char* p) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && !blank(*p)) ++p;
  }
  while (blank(*p)) ++p;
  return p;
}

}  // namespace kelvane::user
