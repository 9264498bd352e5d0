// kelvane_snapshot's options.
#include "tools/snapshot_options.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace kelvane {

// Turns the command line into a SnapshotOptions and a SnapshotRequest that tells the caller what
// to do next. Arguments are read left to right: each is split into a name and a value, the name is
// checked, and the value is parsed into its field. The helpers report a failure as a text that
// completes a sentence starting with the option and its value, and an empty text means success.
// Checks that involve several options run only after the loop. Reading stops at the first error,
// so the options may then be partly filled.
const char kSnapshotUsage[] =
    "usage: kelvane_snapshot [--variant window|saver] [--size WxH] "
    "[--screen WxH]\n"
    "                        [--time YYYY-MM-DDTHH:MM:SS] [--ticks N] "
    "[--factor F]\n"
    "                        [--png FILE] [--trace FILE]\n"
    "\n"
    "Renders one frame of the clock offscreen, with the code the programs run,\n"
    "and writes it as a PNG and/or as the frame trace.\n"
    "\n"
    "  --variant V   whose constants: window (kelvane, default) or saver\n"
    "                (kelvane_saver)\n"
    "  --size WxH    the client area (default 800x600); sides 1 to 16384\n"
    "  --screen WxH  the back buffer, that is the screen (default: the size)\n"
    "  --time T      the local time shown, as wall-clock digits (default: "
    "now)\n"
    "  --ticks N     tick count after the second-change rule: the dial's\n"
    "                fraction is N x 0.1 (default 0)\n"
    "  --factor F    engine-size factor, 1 to 9 (default 3, as after a size\n"
    "                message; 7 as at window creation)\n"
    "  --png FILE    the part of the back buffer a window of the client size\n"
    "                shows, as 8-bit RGB ('-': standard output)\n"
    "  --trace FILE  the drawing calls of the frame ('-': standard output)\n"
    "  --help        this text\n"
    "  --version     the tool's version\n"
    "\n"
    "At least one of --png and --trace is required. Exit status: 0 on "
    "success,\n"
    "1 when an output cannot be written, 2 for bad arguments.\n";

namespace {

// The limits also stand as plain digits in the error texts below and in the usage text, so a
// change here has to be made there too.
constexpr int kMaxSide = 16384;
constexpr int kMaxFactor = 9;
// Tick counts stay whole numbers in a double up to 2^53.
constexpr std::uint64_t kMaxTicks = 9007199254740992ull;

// Parses a decimal number of digits only, at most `max`.
bool ParseUnsigned(const std::string& text, std::uint64_t max,
                   std::uint64_t* out) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Cannot overflow with the limits used here: value is at most max before this step, and ten
    // times 2^53 plus 9 is far below 2^64.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return false;
  }
  *out = value;
  return true;
}

// "WxH" with both sides from 1 to kMaxSide. Returns an error text, or empty.
std::string ParseSize(const std::string& text, int* width, int* height) {
  // Splits at the first x only, so 800x600x2 leaves "600x2" as the height, which fails as a
  // number. An empty side, as in "x600", fails too.
  std::size_t x = text.find_first_of("xX");
  std::uint64_t w = 0, h = 0;
  if (x == std::string::npos ||
      !ParseUnsigned(text.substr(0, x), UINT32_MAX, &w) ||
      !ParseUnsigned(text.substr(x + 1), UINT32_MAX, &h)) {
    return "is not WxH";
  }
  // The parse above allows more than kMaxSide so that 20000x600 gets the message about its side
  // and not the one about its form.
  if (w == 0 || h == 0) return "has a side of 0";
  if (w > kMaxSide || h > kMaxSide) return "has a side above 16384";
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return "";
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; ParseTime checks it before calling.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DDTHH:MM:SS" as a local wall-clock time. Returns an error text, or
// empty.
std::string ParseTime(const std::string& text, std::tm* out) {
  // Each d stands for any digit and every other character for itself. Once the text matches, the
  // fixed offsets below are valid and std::stoi sees nothing but digits.
  static const char kPattern[] = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != sizeof kPattern - 1) return "is not YYYY-MM-DDTHH:MM:SS";
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i])
      return "is not YYYY-MM-DDTHH:MM:SS";
  }
  auto field = [&](std::size_t at, std::size_t n) {
    return std::stoi(text.substr(at, n));
  };
  int year = field(0, 4), month = field(5, 2), day = field(8, 2);
  int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (month < 1 || month > 12) return "has no month " + text.substr(5, 2);
  if (day < 1 || day > DaysInMonth(year, month))
    return "has no day " + text.substr(8, 2) + " in its month";
  if (hour > 23 || minute > 59 || second > 59) return "has no such time of day";

  std::tm tm{};
  // struct tm counts years from 1900 and months from 0: 2024-03-05 becomes tm_year 124 and tm_mon
  // 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative flag leaves it to mktime to work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  // mktime fills in the weekday, the day of the year and the daylight flag;
  // it moves a wall-clock time that the local zone skips.
  std::tm normal = tm;
  std::mktime(&normal);
  // Where clocks jump from 02:00 to 03:00, 02:30 comes back from mktime with another hour, and the
  // difference shows here.
  if (normal.tm_year != tm.tm_year || normal.tm_mon != tm.tm_mon ||
      normal.tm_mday != tm.tm_mday || normal.tm_hour != tm.tm_hour ||
      normal.tm_min != tm.tm_min || normal.tm_sec != tm.tm_sec) {
    return "does not exist in the local time zone";
  }
  *out = normal;
  return "";
}

// "--name=value" split at its first '='; any other argument is a name alone.
// Returns whether a value came with the name.
bool SplitAtEquals(const std::string& arg, std::string* name,
                   std::string* value) {
  const std::size_t eq = arg.find('=');
  // On false, name and value are left untouched, so the caller sets them beforehand. With
  // "--png=a=b" the value is "a=b".
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return false;
  *name = arg.substr(0, eq);
  *value = arg.substr(eq + 1);
  return true;
}

bool IsKnownOption(const std::string& name) {
  // Each name here needs its own branch in ApplyOption: one without would reach the last branch
  // and be stored as the trace file.
  static const char* const kNames[] = {"--variant", "--size",  "--screen",
                                       "--time",    "--ticks", "--factor",
                                       "--png",     "--trace"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// The value of one known option into *opt. Returns an error text, or empty.
std::string ApplyOption(const std::string& name, const std::string& value,
                        SnapshotOptions* opt) {
  std::uint64_t n = 0;
  if (name == "--variant") {
    if (value == "window") {
      opt->variant = &kWindowVariant;
    } else if (value == "saver") {
      opt->variant = &kSaverVariant;
    } else {
      return "is neither window nor saver";
    }
  } else if (name == "--size") {
    return ParseSize(value, &opt->width, &opt->height);
  } else if (name == "--screen") {
    opt->screenGiven = true;
    return ParseSize(value, &opt->screenWidth, &opt->screenHeight);
  } else if (name == "--time") {
    opt->timeGiven = true;
    return ParseTime(value, &opt->time);
  } else if (name == "--ticks") {
    if (!ParseUnsigned(value, kMaxTicks, &n))
      return "is not a whole number from 0 to 9007199254740992";
    // Exact, because kMaxTicks is 2^53.
    opt->ticks = static_cast<double>(n);
  } else if (name == "--factor") {
    // 0 is refused because RenderSnapshot takes a factor of 0 to mean the variant's own
    // resizeFactor.
    if (!ParseUnsigned(value, kMaxFactor, &n) || n < 1)
      return "is not a whole number from 1 to 9";
    opt->factor = static_cast<int>(n);
  } else if (value.empty()) {  // --png or --trace
    return "is empty";
  } else {
    (name == "--png" ? opt->png : opt->trace) = value;
  }
  return "";
}

// Once every option is read: the outputs asked for must be there and
// distinct, and the screen is the client size unless given. Returns an error
// text, or empty.
std::string CheckOutputs(SnapshotOptions* opt) {
  if (opt->png.empty() && opt->trace.empty())
    return "no output asked for: give --png FILE and/or --trace FILE";
  // Both are non-empty when equal here, as the check above has dealt with two empty names. Two "-"
  // are refused as well.
  if (opt->png == opt->trace)
    return "--png and --trace name the same file '" + opt->png + "'";
  // Has to wait for the last option, since --size may follow anything: --size 1024x768 alone gives
  // a 1024x768 screen.
  if (!opt->screenGiven) {
    opt->screenWidth = opt->width;
    opt->screenHeight = opt->height;
  }
  return "";
}

}  // namespace

SnapshotRequest ParseSnapshotOptions(int argc, char** argv, SnapshotOptions* opt,
                                     std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes effect at once, so later arguments go unread, while an error in an earlier one has
    // already ended the loop.
    if (arg == "--help" || arg == "-h") return SnapshotRequest::kHelp;
    if (arg == "--version") return SnapshotRequest::kVersion;
    std::string name = arg, value;
    const bool hasValue = SplitAtEquals(arg, &name, &value);
    // Checked before a value is fetched, so an unknown last argument is reported as unknown and
    // not as lacking a value.
    if (!IsKnownOption(name)) {
      *error = "unknown option '" + arg + "' (see --help)";
      return SnapshotRequest::kBadArguments;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        *error = "option " + name + " needs a value";
        return SnapshotRequest::kBadArguments;
      }
      // Takes the next argument as it stands, even if it starts with dashes: "--png --help" names
      // a file "--help". The increment keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    const std::string wrong = ApplyOption(name, value, opt);
    if (!wrong.empty()) {
      *error = name + " '" + value + "' " + wrong;
      return SnapshotRequest::kBadArguments;
    }
  }
  *error = CheckOutputs(opt);
  return error->empty() ? SnapshotRequest::kRender : SnapshotRequest::kBadArguments;
}

}  // namespace kelvane
