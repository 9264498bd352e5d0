/*
 * Keeps the process's command line in one static string and answers the Win32 calls about command
 * line, module, sleep and version. SetProcessCommandLine fills the string, and GetCommandLineA and
 * CommandLineArguments return pointers into that same storage. Storing a new line can invalidate
 * those pointers, so it belongs before they are handed out.
 */
#include "platform/user/process.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/win32.h"

namespace kelvane::user {

std::string& StoredCommandLine() {
  static std::string line;
  return line;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (i > 0) line += ' ';
    // An empty argument would vanish between two blanks, so it is written as a pair of quotes.
    bool quote = *arg == '\0' || std::strpbrk(arg, " \t") != nullptr;
    if (quote) line += '"';
    for (const char* p = arg; *p; ++p) {
      if (*p == '"') line += '\\';
      line += *p;
    }
    if (quote) line += '"';
  }
  return line;
}

void SetProcessCommandLine(int argc, const char* const* argv) {
  StoredCommandLine() = BuildCommandLine(argc, argv);
}

const char* SkipProgramName(const char* p) {
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && !IsBlank(*p)) ++p;
  }
  while (IsBlank(*p)) ++p;
  return p;
}

char* CommandLineArguments() {
  std::string& line = StoredCommandLine();
  // The offset found in the const view is applied to data(), which gives a writable pointer; an
  // empty line yields its terminator.
  return line.data() + (SkipProgramName(line.c_str()) - line.c_str());
}

}  // namespace kelvane::user

LPSTR WINAPI GetCommandLineA(void) {
  return kelvane::user::StoredCommandLine().data();
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  // One module per process: the program itself.
  static char self;
  return lpModuleName ? nullptr : reinterpret_cast<HMODULE>(&self);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  timespec ts{static_cast<time_t>(dwMilliseconds / 1000),
              static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a signal resumes the wait instead of
  // restarting it.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

BOOL WINAPI GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
  // This layer is of the NT line: no screen-saver password of its own.
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 0;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = '\0';
  return TRUE;
}
