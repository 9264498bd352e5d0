// The running program's own name, for the one-line messages that the programs
// and the layer write on standard error: the base name of the program's file,
// never its folder ("kelvane_saver" on Linux, "kelvane_saver.scr" on Windows).
#pragma once

#ifdef _WIN32

namespace kelvane {
// The file name of the running program (GetModuleFileNameW), in the ANSI code
// page; "kelvane" if it cannot be had. Valid for the life of the process.
const char* ProgramName();
}  // namespace kelvane

#else

#include <errno.h>

namespace kelvane {
// glibc's base name of argv[0].
inline const char* ProgramName() {
  const char* name = program_invocation_short_name;
  return name != nullptr && *name != '\0' ? name : "kelvane";
}
}  // namespace kelvane

#endif
