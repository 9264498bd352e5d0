// The process entry of every program: rebuilds a Windows-style command line
// from argv and hands it to WinMain, whose result is the exit code.
//
// Built with KELVANE_ENTRY_PROGRAM and KELVANE_ENTRY_SUMMARY (see
// kelvane_answering_entry in platform/CMakeLists.txt) it first answers a
// person: the first --help or --version among the arguments prints the usage
// or the version and ends the program with 0, before any window exists. Every
// other argument still goes to WinMain.
#include "platform/standard_streams.h"
#include "platform/user/process.h"
#include "platform/win32.h"

#ifdef KELVANE_ENTRY_PROGRAM
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kelvane/version.h"

namespace {

// The exit status after --help or --version, or -1 when neither is given.
// `stdoutClosed`: the program started with descriptor 1 closed, so what it
// prints goes nowhere: that is an error too.
int AnswerPerson(int argc, char** argv, bool stdoutClosed) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: " KELVANE_ENTRY_PROGRAM " [--help | --version]\n"
          "\n" KELVANE_ENTRY_SUMMARY "\n"
          "Any other argument is ignored.\n"
          "\n"
          "  --help     this text\n"
          "  --version  the program's name and version\n");
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf(KELVANE_ENTRY_PROGRAM " " KELVANE_VERSION "\n");
    } else {
      continue;
    }
    // A full disk or closed pipe is an error, as for every program that prints.
    if (stdoutClosed) errno = EBADF;
    if (stdoutClosed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::perror(KELVANE_ENTRY_PROGRAM ": standard output");
      return 1;
    }
    return 0;
  }
  return -1;
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // Before anything is opened: the X connection must never be descriptor 2.
  int closed = kelvane::OpenStandardStreams();
#ifdef KELVANE_ENTRY_PROGRAM
  if (int status = AnswerPerson(argc, argv, (closed & 2) != 0); status >= 0) return status;
#else
  (void)closed;
#endif
  kelvane::user::SetProcessCommandLine(argc, argv);
  return WinMain(GetModuleHandleA(nullptr), nullptr,
                 kelvane::user::CommandLineArguments(), SW_SHOWDEFAULT);
}
