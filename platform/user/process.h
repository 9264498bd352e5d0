// The process's command line, as Windows keeps it: one string, the program
// name first (quoted when it holds blanks), then the arguments.
#pragma once

#include <string>

namespace kelvane::user {

// Joins argv into the command line that GetCommandLineA returns. Arguments
// holding blanks, or empty, are quoted ("a b"); a quote inside an argument is
// written \". Bytes are kept as they are (no encoding is assumed).
std::string BuildCommandLine(int argc, const char* const* argv);

// Stores BuildCommandLine(argc, argv) as the process's command line.
void SetProcessCommandLine(int argc, const char* const* argv);

// The part of a command line after the program name (quoted or not) and the
// blanks after it, as WinMain receives it. Points into `commandLine`.
const char* SkipProgramName(const char* commandLine);

// Makes sure file descriptors 0, 1 and 2 are open, on /dev/null where one is
// not, so that nothing the program opens later (its X connection, an output
// file) is taken for standard input, output or error, and no diagnostic
// written there lands in it. Called first thing in main(). Returns a mask of
// the descriptors that were closed (bit n for descriptor n). When /dev/null
// cannot be opened the process ends with 1: it could say nothing safely.
int OpenStandardStreams();

// The stored command line.
std::string& StoredCommandLine();

// SkipProgramName(GetCommandLineA()), writable as WinMain's lpCmdLine is.
char* CommandLineArguments();

}  // namespace kelvane::user
