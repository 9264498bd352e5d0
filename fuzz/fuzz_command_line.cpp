// The screen saver's command-line parser on arbitrary bytes: it reads only up
// to the terminator, never yields an overflowed handle, and the program name
// in front changes nothing; a line read as a host's options (-root,
// -window-id) is a preview or invalid, nothing else; the line printed for a
// failing command is one line, whatever the bytes (taken as the host's window
// too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "platform/scrnsave/command_line.h"

using kelvane::scrnsave::ExplainFailure;
using kelvane::scrnsave::kBadWindowHandle;
using kelvane::scrnsave::kMaxWindowHandle;
using kelvane::scrnsave::ParseSaverArguments;
using kelvane::scrnsave::ParseSaverCommandLine;
using kelvane::scrnsave::ResolveSaverCommand;
using kelvane::scrnsave::SaverCommand;
using kelvane::scrnsave::SaverMode;

namespace {

void Fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "command line %zu bytes: %s\n", line.size(), what);
  std::abort();
}

bool TakesHandle(SaverMode mode) {
  return mode == SaverMode::kPreview || mode == SaverMode::kChangePassword;
}

void Check(const SaverCommand& c, const std::string& line) {
  if (c.handle != kBadWindowHandle && (c.handle < 0 || c.handle > kMaxWindowHandle))
    Fail("handle out of range", line);
  if (!TakesHandle(c.mode) && c.handle != 0) Fail("handle for a mode without one", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input up to its first NUL is the argument part; the copy ends there
  // so any over-read past the terminator lands outside the allocation.
  std::string args(reinterpret_cast<const char*>(data), size);
  args.resize(args.find('\0') == std::string::npos ? args.size() : args.find('\0'));

  SaverCommand direct = ParseSaverArguments(args.c_str());
  Check(direct, args);
  if (!direct.option.empty() && direct.mode != SaverMode::kPreview &&
      direct.mode != SaverMode::kInvalid)
    Fail("a host's options gave a mode of their own", args);
  Check(ParseSaverCommandLine(args.c_str()), args);

  for (const char* host : {static_cast<const char*>(nullptr), args.c_str()}) {
    SaverCommand resolved = ResolveSaverCommand(("saver " + args).c_str(), host);
    Check(resolved, args);
    std::string said = ExplainFailure(("saver " + args).c_str(), resolved, host != nullptr);
    if (said.find('\n') != std::string::npos || said.find('\r') != std::string::npos)
      Fail("the failure line breaks", args);
  }

  // With a program name (plain or quoted, with blanks inside the quotes) in
  // front, the same arguments give the same command, unless they begin with
  // blanks of their own, which the name's trailing blanks swallow.
  if (!args.empty() && args[0] != ' ' && args[0] != '\t') {
    for (const char* name : {"kelvane_saver.scr ", "\"C:\\Program Files\\k saver.scr\"\t "}) {
      SaverCommand whole = ParseSaverCommandLine((std::string(name) + args).c_str());
      if (whole.mode != direct.mode || whole.handle != direct.handle)
        Fail("the program name changed the command", args);
    }
  }
  return 0;
}
