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
//
// A screen-saver host on X (xscreensaver, MATE's screen saver) runs its saver
// with the window to draw in as XSCREENSAVER_WINDOW in the environment, in
// hexadecimal ("0x2a00007") or decimal. A command line that names no mode
// then means preview inside that window; with no such variable it stays the
// unowned configuration.
//
// On X, hosts also pass the options of X screen-saver programs (on Windows
// they are read as the table above reads any word), which begin with
// a hyphen and a letter that is no mode ("r", "w"). A line whose first word
// is one of them is read as a list of them, separated by spaces:
//   -root, --root            preview inside the window XSCREENSAVER_WINDOW
//                            names (as with no mode at all); without the
//                            variable, a preview with no window (it fails)
//   -window-id ID,           preview inside window ID, "0x" and hexadecimal
//   --window-id ID           or decimal (the form XSCREENSAVER_WINDOW has)
// Both may be given; a window id wins over -root. Any other word among them
// makes the line invalid. A line whose first word is none of these is read
// as above, so every other word starting with a hyphen keeps its meaning.
#pragma once

#include <cstdint>
#include <string>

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

// Where a preview's window comes from.
enum class HandleSource {
  kCommandLine,     // the digits after p or l
  kEnvironment,     // XSCREENSAVER_WINDOW (no mode, or -root)
  kWindowIdOption,  // -window-id ID
};

inline constexpr char kHostWindowVariable[] = "XSCREENSAVER_WINDOW";

struct SaverCommand {
  SaverMode mode = SaverMode::kInvalid;
  // kPreview and kChangePassword: the handle after the letter (0 when none,
  // kBadWindowHandle when too large). 0 for the other modes.
  std::int64_t handle = 0;
  // For messages: kInvalid, the word that holds the letter ("/x"), or the
  // word not understood among a host's options; kPreview and
  // kChangePassword, the word the handle was read from (empty when none), or
  // the variable's value (empty for -root without the variable).
  std::string word;
  HandleSource source = HandleSource::kCommandLine;
  // The host's option the line was read by, as written ("-root",
  // "--window-id"); empty for a line of modes.
  std::string option;
};

// `commandLine` is a NUL-terminated byte string; it is read only up to its
// terminator, whatever bytes it holds. A null pointer reads as "".
SaverCommand ParseSaverCommandLine(const char* commandLine);

// The same on the part after the program name (as WinMain's lpCmdLine).
SaverCommand ParseSaverArguments(const char* arguments);

// A window id as XSCREENSAVER_WINDOW holds it: "0x" or "0X" and hexadecimal
// digits, or decimal digits, with nothing else. 0 when the text is no such
// number (a null pointer included), kBadWindowHandle when it is one beyond
// any window id.
std::int64_t ParseHostWindowId(const char* text);

// The command for the whole command line, given XSCREENSAVER_WINDOW's value
// (null when the variable is not set): a line that names no mode, or -root,
// becomes a preview in that window when the value is not empty.
SaverCommand ResolveSaverCommand(const char* commandLine, const char* hostWindow);

// The one line a program prints on standard error when `command` cannot run:
// "<program>: <what is wrong>; usage: <program> /s | /p <decimal window id> | /c".
// <program> is the last path component of the command line's program name.
// `windowMissing`: the handle was a well-formed id, but no window has it.
std::string ExplainFailure(const char* commandLine, const SaverCommand& command,
                           bool windowMissing);

// The line for a failure that is not the command line's (a grab another
// program holds, a class that could not be registered): "<program>: <what>",
// without the usage, which would only suggest the command line was wrong.
std::string FailureLine(const char* commandLine, const std::string& what);

}  // namespace kelvane::scrnsave
