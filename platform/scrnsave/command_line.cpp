/*
 * Turns the saver's command line into a SaverCommand and words the message for one that cannot be
 * carried out. Parsing tries the options of X hosts first, then a single mode letter, and
 * ResolveSaverCommand may afterwards put the host's window from the environment in place of what
 * was read. Besides the mode and handle, the parsers store the word, option and source they saw.
 * WhatIsWrong picks its wording from those fields alone, so a change to what a parser stores also
 * changes the messages.
 */
#include "platform/scrnsave/command_line.h"

#include <cstdio>
#include <string_view>

#include "platform/program_name.h"
#include "platform/user/process.h"

namespace kelvane::scrnsave {

namespace {

// ASCII only: the byte strings are code page 932, whose lead bytes are not
// letters, and <cctype> would be undefined for negative chars.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The 99 is above both bases in use, so one comparison rejects non-digits and digits too big for
// the base: 'a' is 10 in base 16 but -1 in base 10. The terminating NUL gives -1 too, which ends
// the loop in ReadDigits.
int DigitValue(char c, int base) {
  int value = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
  return value < base ? value : -1;
}

// The digits of `base` from `p` on; `end` is where they stop. The value, or
// kBadWindowHandle when it is beyond any window id (never an overflowed one).
std::int64_t ReadDigits(const char* p, int base, const char** end) {
  std::int64_t value = 0;
  bool tooLarge = false;
  for (int digit; (digit = DigitValue(*p, base)) >= 0; ++p) {
    // The remaining digits are still walked, without adding them up, so that `end` lands after the
    // whole number. ParseHostWindowId relies on this to tell a number that is too large from one
    // with stray characters behind it.
    if (tooLarge) continue;
    value = value * base + digit;
    if (value > kMaxWindowHandle) tooLarge = true;
  }
  *end = p;
  return tooLarge ? kBadWindowHandle : value;
}

// After the letter: the spaces, then the handle's decimal digits.
std::int64_t ParseHandle(const char* p, std::string* word) {
  while (*p == ' ') ++p;
  const char* wordEnd = p;
  while (*wordEnd && *wordEnd != ' ') ++wordEnd;
  // The whole word is kept even where the digits stop early: "12ab" gives handle 12 with word
  // "12ab", and "0x1F" gives handle 0 with word "0x1F", from which WhatIsWrong can suggest the
  // decimal form.
  word->assign(p, wordEnd);
  const char* end;
  return ReadDigits(p, 10, &end);
}

bool IsHexPrefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

// The next word from `*p` on (spaces skipped), and `*p` moved past it; empty
// at the end of the line.
std::string_view NextWord(const char** p) {
  const char* start = *p;
  while (*start == ' ') ++start;
  const char* end = start;
  while (*end && *end != ' ') ++end;
  *p = end;
  // The view points into the caller's command line, so words that outlive the parse are copied
  // into strings.
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

bool IsRootOption(std::string_view word) { return word == "-root" || word == "--root"; }
bool IsWindowIdOption(std::string_view word) {
  return word == "-window-id" || word == "--window-id";
}

// X hosts' options exist on X only: on Windows every word keeps the
// table's meaning ("-window-id" is the letter w, no mode).
#ifdef _WIN32
constexpr bool kReadsHostOptions = false;
#else
constexpr bool kReadsHostOptions = true;
#endif

// The options hosts pass (see the header); false when the first word is
// none of them, and the line is one of modes.
bool ParseHostOptions(const char* p, SaverCommand* command) {
  const char* at = p;
  std::string_view first = NextWord(&at);
  if (!IsRootOption(first) && !IsWindowIdOption(first)) return false;
  bool windowId = false;
  // Results collect here and reach *command only when the whole line has been read, so a bad word
  // does not leave a half-filled preview behind.
  SaverCommand read;
  read.mode = SaverMode::kPreview;
  read.source = HandleSource::kEnvironment;
  read.option = std::string(first);
  // Starts again from `p`, so the first word goes through the same branches as the later ones.
  for (at = p;;) {
    std::string_view word = NextWord(&at);
    if (word.empty()) break;
    if (IsRootOption(word)) {
      // A root option after a window id does not displace it: "-window-id 5 -root" keeps handle 5
      // and names "-window-id" in messages.
      if (!windowId) read.option = std::string(word);
      continue;
    }
    if (IsWindowIdOption(word)) {
      // The last window id given counts.
      windowId = true;
      read.option = std::string(word);
      read.source = HandleSource::kWindowIdOption;
      // The next word is taken as the id whatever it is, so "-window-id -root" yields the word
      // "-root" and handle 0. At the end of the line the word is empty, which WhatIsWrong reports
      // as a missing id.
      std::string id(NextWord(&at));
      read.word = id;
      read.handle = ParseHostWindowId(id.c_str());
      continue;
    }
    // One unknown word makes the whole line invalid. The option stored with it is the last one in
    // force, so "-root foo" is reported as "foo" not understood after "-root".
    command->mode = SaverMode::kInvalid;
    command->handle = 0;
    command->word = std::string(word);
    command->option = read.option;
    return true;
  }
  *command = read;
  return true;
}

// `text` for a message: quoted, bytes outside printable ASCII as \xNN, and
// cut short when long (a handle of a thousand digits).
std::string Quoted(const std::string& text) {
  constexpr std::size_t kLongest = 40;
  std::string out = "\"";
  // The limit counts bytes of the input, not of the result: 40 escaped bytes come out as 160
  // characters.
  for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > kLongest) out += "...";
  return out + "\"";
}

std::string Hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The last path component of the program name at the start of the line.
std::string ProgramName(const char* commandLine) {
#ifdef _WIN32
  // The file's own name: a host may start the saver by its short (8.3) name.
  (void)commandLine;
  return kelvane::ProgramName();
#endif
  const char* p = commandLine ? commandLine : "";
  const char* end = kelvane::user::SkipProgramName(p);
  std::string name(p, end);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  // Trailing blanks are already gone here, so a closing quote is the last character:
  // "/opt/bin/saver" in quotes becomes saver.
  if (!name.empty() && name.front() == '"') name.erase(0, 1);
  if (!name.empty() && name.back() == '"') name.pop_back();
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name.empty() ? "kelvane_saver" : name;
}

// Expects a command already known to have failed. For "/p 12" with windowMissing false it would
// end by saying that 12 is not a decimal window id.
std::string WhatIsWrong(const SaverCommand& command, bool windowMissing) {
  switch (command.mode) {
    case SaverMode::kInvalid:
      if (!command.option.empty())
        return Quoted(command.word) + " is not understood after " + Quoted(command.option);
      return Quoted(command.word) + " is not a mode";
    case SaverMode::kChangePassword:
      return "changing the screen-saver password (a) is not available on this system";
    case SaverMode::kPreview:
      break;
    default:
      return "the saver could not start";
  }
  if (command.source == HandleSource::kWindowIdOption) {
    if (command.word.empty()) return Quoted(command.option) + " needs a window id";
    if (command.handle == kBadWindowHandle)
      return Quoted(command.word) + " is not a window id (more than 32 bits)";
    if (command.handle == 0) {
      const char* digits = command.word.c_str() + (IsHexPrefix(command.word.c_str()) ? 2 : 0);
      // Handle 0 stands both for a real zero and for text that is no number. "000" and "0x0" have
      // only zeros as digits and name window 0; "abc" and a bare "0x" go on to the next message.
      if (*digits && std::string_view(digits).find_first_not_of('0') == std::string_view::npos)
        return "window id 0 names no window";
      return Quoted(command.word) + " is not a window id (hexadecimal 0x... or decimal)";
    }
    return "no window has the id " + Hex(command.handle) + " (" + std::to_string(command.handle) +
           "), given to " + command.option;
  }
  if (command.source == HandleSource::kEnvironment) {
    // ResolveSaverCommand fills in the word only from a variable that is set and not empty, so a
    // root option without one arrives here with an empty word.
    if (command.word.empty())
      return Quoted(command.option) + " runs in the window a screen-saver host names in " +
             kHostWindowVariable + ", which is not set";
    if (windowMissing)
      return "no window has the id " + command.word + ", given in " + kHostWindowVariable;
    return std::string(kHostWindowVariable) + "=" + Quoted(command.word) + " is not a window id";
  }
  if (windowMissing)
    return "no window has the id " + std::to_string(command.handle) + " (" +
           Hex(command.handle) + ")";
  if (command.word.empty()) return "the preview needs a decimal window id";
  if (IsHexPrefix(command.word.c_str())) {
    const char* end;
    // Reads the hexadecimal id the user probably meant: "0x1F" gives 31 and the hint "/p 31". A
    // bare "0x" or a zero value gets no hint.
    std::int64_t meant = ReadDigits(command.word.c_str() + 2, 16, &end);
    if (end != command.word.c_str() + 2 && meant > 0)
      return Quoted(command.word) + " is not a decimal window id (use /p " +
             std::to_string(meant) + ")";
  }
  if (command.handle == 0 && command.word.find_first_not_of("0") == std::string::npos)
    return "window id 0 names no window";
  if (command.handle == kBadWindowHandle)
    return Quoted(command.word) + " is not a window id (more than 32 bits)";
  return Quoted(command.word) + " is not a decimal window id";
}

}  // namespace

SaverCommand ParseSaverArguments(const char* p) {
  if (!p) p = "";
  while (*p == ' ') ++p;
  SaverCommand command;
  if (kReadsHostOptions && ParseHostOptions(p, &command)) return command;
  const char* word = p;
  while (*p == ' ' || *p == '-' || *p == '/') {
    // `word` follows the last space before the letter, so an unknown mode is quoted with its
    // dashes or slashes: " / --zoom" is reported as "--zoom".
    if (*p == ' ') word = p + 1;
    ++p;
  }
  // Only the first letter counts, so "/screen" is full screen. For p, l and a the handle is read
  // right behind that letter: "/p1234" works like "/p 1234", while "/preview 5" yields the word
  // "review" and handle 0.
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
      command.handle = ParseHandle(p + 1, &command.word);
      break;
    case 'a':
      command.mode = SaverMode::kChangePassword;
      command.handle = ParseHandle(p + 1, &command.word);
      break;
    default: {
      command.mode = SaverMode::kInvalid;
      const char* end = p;
      while (*end && *end != ' ') ++end;
      command.word.assign(word, end);
      break;
    }
  }
  return command;
}

SaverCommand ParseSaverCommandLine(const char* commandLine) {
  return ParseSaverArguments(
      kelvane::user::SkipProgramName(commandLine ? commandLine : ""));
}

std::int64_t ParseHostWindowId(const char* text) {
  if (!text) return 0;
  bool hex = IsHexPrefix(text);
  const char* digits = hex ? text + 2 : text;
  const char* end;
  std::int64_t value = ReadDigits(digits, hex ? 16 : 10, &end);
  // The text must be digits to its end: "0x1F" gives 31, while "12ab", "12 " and "0x" give 0.
  // ParseHandle differs in accepting leading digits.
  if (end == digits || *end != '\0') return 0;
  return value;
}

SaverCommand ResolveSaverCommand(const char* commandLine, const char* hostWindow) {
  SaverCommand command = ParseSaverCommandLine(commandLine);
  bool hostNamesOne = hostWindow && *hostWindow;
  bool wantsHostWindow = command.mode == SaverMode::kConfigureUnowned ||
                         (command.mode == SaverMode::kPreview &&
                          command.source == HandleSource::kEnvironment);  // -root
  // The host's window applies to a line without a mode and to a root option. An explicit /s, /c,
  // /p or -window-id keeps what it asked for.
  if (wantsHostWindow && hostNamesOne) {
    command.mode = SaverMode::kPreview;
    // An unreadable variable still selects the preview, with handle 0, so the bad value can be
    // reported instead of the configuration opening.
    command.handle = ParseHostWindowId(hostWindow);
    command.word = hostWindow;
    command.source = HandleSource::kEnvironment;
  }
  return command;
}

namespace {

std::string UsageLine(const char* commandLine, const std::string& what) {
  std::string program = ProgramName(commandLine);
  return program + ": " + what + "; usage: " + program + " /s | /p <decimal window id> | /c";
}

}  // namespace

std::string FailureLine(const char* commandLine, const std::string& what) {
  return ProgramName(commandLine) + ": " + what;
}

std::string ExplainFailure(const char* commandLine, const SaverCommand& command,
                           bool windowMissing) {
  return UsageLine(commandLine, WhatIsWrong(command, windowMissing));
}

}  // namespace kelvane::scrnsave
