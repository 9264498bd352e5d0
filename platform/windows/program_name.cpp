// The program's own name on Windows: the base name of its file, as the
// system loaded it (not the command line's, which may be a short 8.3 name).
#include <string>

#include "platform/program_name.h"
#include "platform/win32.h"

namespace kelvane {

namespace {

std::string BaseNameOfModule() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return std::string();
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    if (path.size() >= 32768) return std::string();  // longer than any path
    path.resize(path.size() * 2);
  }
  std::size_t slash = path.find_last_of(L"\\/");
  std::wstring base = slash == std::wstring::npos ? path : path.substr(slash + 1);
  int bytes = WideCharToMultiByte(CP_ACP, 0, base.c_str(), static_cast<int>(base.size()),
                                  nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, base.c_str(), static_cast<int>(base.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

}  // namespace

const char* ProgramName() {
  static const std::string name = [] {
    std::string base = BaseNameOfModule();
    return base.empty() ? std::string("kelvane") : base;
  }();
  return name.c_str();
}

}  // namespace kelvane
