// kelvane_snapshot's command line: the frame and the outputs it asks for, how
// each option is checked, and the usage text that tells them.
#pragma once

#include <ctime>
#include <string>

#include "scene/variant.h"

namespace kelvane {

// The text of kelvane_snapshot --help.
extern const char kSnapshotUsage[];

struct SnapshotOptions {
  const Variant* variant = &kWindowVariant;
  int width = 800;  // the client area
  int height = 600;
  bool screenGiven = false;
  int screenWidth = 0;  // the back buffer: the client area unless given
  int screenHeight = 0;
  bool timeGiven = false;
  std::tm time{};  // a local wall-clock time, normalized by mktime
  double ticks = 0.0;
  int factor = 0;  // none given: the variant's resize factor
  std::string png;    // empty: none asked for; "-": standard output
  std::string trace;
};

// What the command line asks the tool to do.
enum class SnapshotRequest { kRender, kHelp, kVersion, kBadArguments };

// Reads argv[1..argc-1] from left to right into *options: "--name value" or
// "--name=value". The first --help (or -h) or --version ends the reading, and
// so does the first bad argument, with kBadArguments and the one line to say
// about it (without the program's name) in *error. Only what is read up to
// there has been checked. For kRender at least one output is asked for, the
// two do not name the same file, and the screen size is set.
SnapshotRequest ParseSnapshotOptions(int argc, char** argv, SnapshotOptions* options,
                                     std::string* error);

}  // namespace kelvane
