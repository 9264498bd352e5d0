// The characters key messages typed, for TranslateMessage.
#pragma once

#include "platform/win32.h"

namespace kelvane::user {

// What TranslateMessage turns the key message stamped (time, lParam) into
// (0: nothing); the last 32 are kept.
void RememberKeyCharacter(DWORD time, LPARAM lParam, char character);

}  // namespace kelvane::user
