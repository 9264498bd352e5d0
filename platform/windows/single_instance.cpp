// One full-screen saver per session: a named mutex of the session's namespace.
#include <string>

#include "platform/user_debug.h"

namespace kelvane::user {

BOOL ClaimScreenSelection(const char* name) {
  static HANDLE held = nullptr;
  if (held != nullptr) return TRUE;
  if (name == nullptr || *name == '\0') return FALSE;
  std::string object = std::string("Local\\") + name;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, object.c_str());
  if (mutex == nullptr) return FALSE;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return FALSE;
  }
  held = mutex;  // for the life of the process: the system releases it at exit
  return TRUE;
}

}  // namespace kelvane::user
