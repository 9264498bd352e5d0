#include "platform/scrnsave/command_line.h"

#include "platform/user/process.h"

namespace kelvane::scrnsave {

namespace {

// ASCII only: the byte strings are code page 932, whose lead bytes are not
// letters, and <cctype> would be undefined for negative chars.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::int64_t ParseHandle(const char* p) {
  while (*p == ' ') ++p;
  std::int64_t value = 0;
  bool tooLarge = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (tooLarge) continue;
    value = value * 10 + (*p - '0');
    if (value > kMaxWindowHandle) tooLarge = true;
  }
  return tooLarge ? kBadWindowHandle : value;
}

}  // namespace

SaverCommand ParseSaverArguments(const char* p) {
  if (!p) p = "";
  while (*p == ' ' || *p == '-' || *p == '/') ++p;
  SaverCommand command;
  switch (LowerAscii(*p)) {
    case '\0':
      command.mode = SaverMode::kConfigureUnowned;
      break;
    case 'c':
      command.mode = SaverMode::kConfigure;
      break;
    case 's':
      command.mode = SaverMode::kFullScreen;
      break;
    case 'p':
    case 'l':
      command.mode = SaverMode::kPreview;
      command.handle = ParseHandle(p + 1);
      break;
    case 'a':
      command.mode = SaverMode::kChangePassword;
      command.handle = ParseHandle(p + 1);
      break;
    default:
      command.mode = SaverMode::kInvalid;
      break;
  }
  return command;
}

SaverCommand ParseSaverCommandLine(const char* commandLine) {
  return ParseSaverArguments(
      kelvane::user::SkipProgramName(commandLine ? commandLine : ""));
}

}  // namespace kelvane::scrnsave
