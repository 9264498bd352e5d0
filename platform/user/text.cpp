#include "platform/user/text.h"

#include <iconv.h>

#include <cerrno>

namespace kelvane::user {

namespace {

// Converts with iconv; on a sequence it cannot convert, appends `replacement`
// and skips one input byte.
std::string Convert(const char* to, const char* from, std::string_view text,
                    std::string_view replacement, bool skipUtf8Sequence) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter at all: keep the ASCII part, which both encodings share.
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
    return out;
  }
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a truncated sequence at the end).
    out.append(replacement);
    size_t skip = 1;
    if (skipUtf8Sequence) {
      // Skip the continuation bytes of the character that could not go.
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    }
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view text) {
  return Convert("UTF-8", "CP932", text, "\xEF\xBF\xBD", false);
}

std::string Utf8ToCp932(std::string_view text) {
  return Convert("CP932", "UTF-8", text, "?", true);
}

}  // namespace kelvane::user
