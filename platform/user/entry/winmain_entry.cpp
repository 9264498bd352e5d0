// The process entry of every program: rebuilds a Windows-style command line
// from argv and hands it to WinMain, whose result is the exit code.
#include "platform/user/process.h"
#include "platform/win32.h"

int main(int argc, char** argv) {
  kelvane::user::SetProcessCommandLine(argc, argv);
  return WinMain(GetModuleHandleA(nullptr), nullptr,
                 kelvane::user::CommandLineArguments(), SW_SHOWDEFAULT);
}
