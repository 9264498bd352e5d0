// The texts the programs pass to the window layer are code page 932 byte
// strings; X11 wants UTF-8 (_NET_WM_NAME, UTF8_STRING) or Latin-1 (STRING).
#pragma once

#include <string>
#include <string_view>

namespace kelvane::user {

// Converts code page 932 bytes to UTF-8 with iconv. A byte sequence that is not
// valid code page 932 becomes U+FFFD and the conversion goes on after it.
std::string Cp932ToUtf8(std::string_view text);

// Converts UTF-8 to code page 932; characters it cannot hold become '?'.
std::string Utf8ToCp932(std::string_view text);

}  // namespace kelvane::user
