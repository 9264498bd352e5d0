// The screen-saver library's command line: which mode the process runs in.
//
// The line is the whole process command line (GetCommandLineA): the program
// name (quoted or not) and the blanks after it are skipped, then spaces,
// hyphens and slashes. The first letter after them decides, in either case:
//   s        full-screen saver
//   p, l     preview inside the window whose decimal handle follows
//   c        configuration, owned by the foreground window
//   a        password change (Windows 95 family only)
//   nothing  configuration without owner
// Any other character (a digit, punctuation, a byte outside ASCII) is an
// invalid mode.
//
// For p, l and a, spaces after the letter are skipped, then decimal digits up
// to the first non-digit give the handle: 0 when no digit follows, and
// kBadWindowHandle when the digits name a value beyond any window id (more
// than 32 bits; an X window id is a 32-bit value), never an overflowed one.
#pragma once

#include <cstdint>

namespace kelvane::scrnsave {

enum class SaverMode {
  kConfigureUnowned,  // empty command line
  kConfigure,         // c
  kFullScreen,        // s
  kPreview,           // p, l
  kChangePassword,    // a
  kInvalid,           // anything else
};

inline constexpr std::int64_t kBadWindowHandle = -1;
inline constexpr std::int64_t kMaxWindowHandle = 0xFFFFFFFF;

struct SaverCommand {
  SaverMode mode = SaverMode::kInvalid;
  // kPreview and kChangePassword: the handle after the letter (0 when none,
  // kBadWindowHandle when too large). 0 for the other modes.
  std::int64_t handle = 0;
};

// `commandLine` is a NUL-terminated byte string; it is read only up to its
// terminator, whatever bytes it holds. A null pointer reads as "".
SaverCommand ParseSaverCommandLine(const char* commandLine);

// The same on the part after the program name (as WinMain's lpCmdLine).
SaverCommand ParseSaverArguments(const char* arguments);

}  // namespace kelvane::scrnsave
