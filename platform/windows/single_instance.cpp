// One full-screen saver per session: a named mutex of the session's namespace.
#include <string>

#include "platform/win32_extras.h"

namespace kelvane::user {

namespace {

std::string ObjectName(const char* name) { return std::string("Local\\") + name; }

}  // namespace

BOOL ClaimScreenSelection(const char* name) {
  static HANDLE held = nullptr;
  if (held != nullptr) return TRUE;
  if (name == nullptr || *name == '\0') return FALSE;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, ObjectName(name).c_str());
  if (mutex == nullptr) return FALSE;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return FALSE;
  }
  held = mutex;  // for the life of the process: the system releases it at exit
  return TRUE;
}

BOOL OtherProgramsWindowsFound() { return TRUE; }

BOOL ScreenSelectionHeld(const char* name) {
  if (name == nullptr || *name == '\0') return FALSE;
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, ObjectName(name).c_str());
  if (mutex == nullptr) return FALSE;  // no process has it
  CloseHandle(mutex);
  return TRUE;
}

}  // namespace kelvane::user
