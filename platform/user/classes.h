// Window classes: RegisterClassA's records, found by name (case-insensitive)
// or by the atom RegisterClassA returned (MAKEINTATOM).
#pragma once

#include <string>

#include "platform/user/window_record.h"
#include "platform/win32.h"

namespace kelvane::user {

// A class name in lower case, the key classes are registered under.
std::string Lower(const char* name);
// Whether a class "name" is an atom from RegisterClassA (MAKEINTATOM).
bool IsAtomName(LPCSTR name);
// A registered class by name or atom, or nullptr.
WindowClass* FindClass(LPCSTR name);

}  // namespace kelvane::user
