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

// The stored command line.
std::string& StoredCommandLine();

// SkipProgramName(GetCommandLineA()), writable as WinMain's lpCmdLine is.
char* CommandLineArguments();

}  // namespace kelvane::user
