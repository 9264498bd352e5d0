// kelvane_snapshot: renders one frame offscreen with the programs' own
// RenderFrame and writes it as a PNG and/or as the frame trace.

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "kelvane/version.h"
#include "platform/gdi_debug.h"
#include "platform/gdi_trace.h"
#include "platform/standard_streams.h"
#include "platform/win32.h"
#include "scene/back_buffer.h"
#include "scene/clockwork.h"
#include "scene/frame.h"
#include "scene/variant.h"
#include "tools/output_file.h"

namespace {

constexpr const char* kProgram = "kelvane_snapshot";
constexpr int kMaxSide = 16384;
constexpr int kMaxFactor = 9;
// Tick counts stay whole numbers in a double up to 2^53.
constexpr std::uint64_t kMaxTicks = 9007199254740992ull;

constexpr const char* kUsage =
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

struct Options {
  const kelvane::Variant* variant = &kelvane::kWindowVariant;
  int width = 800;
  int height = 600;
  bool screenGiven = false;
  int screenWidth = 0;
  int screenHeight = 0;
  bool timeGiven = false;
  std::tm time{};
  double ticks = 0.0;
  int factor = 0;  // none given: the variant's resize factor
  std::string png;
  std::string trace;
};

// Parses a decimal number of digits only, at most `max`.
bool ParseUnsigned(const std::string& text, std::uint64_t max,
                   std::uint64_t* out) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return false;
  }
  *out = value;
  return true;
}

// "WxH" with both sides from 1 to kMaxSide. Returns an error text, or empty.
std::string ParseSize(const std::string& text, int* width, int* height) {
  std::size_t x = text.find_first_of("xX");
  std::uint64_t w = 0, h = 0;
  if (x == std::string::npos ||
      !ParseUnsigned(text.substr(0, x), UINT32_MAX, &w) ||
      !ParseUnsigned(text.substr(x + 1), UINT32_MAX, &h)) {
    return "is not WxH";
  }
  if (w == 0 || h == 0) return "has a side of 0";
  if (w > kMaxSide || h > kMaxSide) return "has a side above 16384";
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return "";
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DDTHH:MM:SS" as a local wall-clock time. Returns an error text, or
// empty.
std::string ParseTime(const std::string& text, std::tm* out) {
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
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  // mktime fills in the weekday, the day of the year and the daylight flag;
  // it moves a wall-clock time that the local zone skips.
  std::tm normal = tm;
  std::mktime(&normal);
  if (normal.tm_year != tm.tm_year || normal.tm_mon != tm.tm_mon ||
      normal.tm_mday != tm.tm_mday || normal.tm_hour != tm.tm_hour ||
      normal.tm_min != tm.tm_min || normal.tm_sec != tm.tm_sec) {
    return "does not exist in the local time zone";
  }
  *out = normal;
  return "";
}

void Complain(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

constexpr int kGoOn = -1;

// Standard output was closed when the program started (it is /dev/null now):
// what is written there goes nowhere, which is a failure to write it.
bool gStdoutClosed = false;

// After the help or the version: 0 once it is out, 1 when it could not be
// written (a full disk, a closed pipe, no standard output).
int Printed() {
  if (gStdoutClosed) errno = EBADF;
  if (gStdoutClosed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain(std::string("cannot write standard output: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

// Returns kGoOn, or the exit status to end with: 0 after printing the help or
// the version (1 when that could not be written), 2 for bad input after one
// line on standard error.
int ParseArguments(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return Printed();
    }
    if (arg == "--version") {
      std::printf("%s %s\n", kProgram, KELVANE_VERSION);
      return Printed();
    }
    std::string name = arg, value;
    bool hasValue = false;
    std::size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    static const char* const kNames[] = {"--variant", "--size",  "--screen",
                                         "--time",    "--ticks", "--factor",
                                         "--png",     "--trace"};
    bool known = false;
    for (const char* n : kNames) known = known || name == n;
    if (!known) {
      Complain("unknown option '" + arg + "' (see --help)");
      return 2;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        Complain("option " + name + " needs a value");
        return 2;
      }
      value = argv[++i];
    }
    std::string error;
    if (name == "--variant") {
      if (value == "window") {
        opt->variant = &kelvane::kWindowVariant;
      } else if (value == "saver") {
        opt->variant = &kelvane::kSaverVariant;
      } else {
        error = "is neither window nor saver";
      }
    } else if (name == "--size") {
      error = ParseSize(value, &opt->width, &opt->height);
    } else if (name == "--screen") {
      error = ParseSize(value, &opt->screenWidth, &opt->screenHeight);
      opt->screenGiven = true;
    } else if (name == "--time") {
      error = ParseTime(value, &opt->time);
      opt->timeGiven = true;
    } else if (name == "--ticks") {
      std::uint64_t n = 0;
      if (ParseUnsigned(value, kMaxTicks, &n)) {
        opt->ticks = static_cast<double>(n);
      } else {
        error = "is not a whole number from 0 to 9007199254740992";
      }
    } else if (name == "--factor") {
      std::uint64_t n = 0;
      if (ParseUnsigned(value, kMaxFactor, &n) && n >= 1) {
        opt->factor = static_cast<int>(n);
      } else {
        error = "is not a whole number from 1 to 9";
      }
    } else if (name == "--png" || name == "--trace") {
      if (value.empty()) {
        error = "is empty";
      } else {
        (name == "--png" ? opt->png : opt->trace) = value;
      }
    }
    if (!error.empty()) {
      Complain(name + " '" + value + "' " + error);
      return 2;
    }
  }
  if (opt->png.empty() && opt->trace.empty()) {
    Complain("no output asked for: give --png FILE and/or --trace FILE");
    return 2;
  }
  if (opt->png == opt->trace) {
    Complain("--png and --trace name the same file '" + opt->png + "'");
    return 2;
  }
  if (!opt->screenGiven) {
    opt->screenWidth = opt->width;
    opt->screenHeight = opt->height;
  }
  return kGoOn;
}

// How an encoding ended early: libpng reports an error through OnPngError,
// which ends the encoding by longjmp.
struct PngError {
  int savedErrno = 0;
  char message[128] = {};
};

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  error->savedErrno = errno;
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// Because of the longjmp this function keeps nothing on its stack that needs
// destruction.
bool WritePng(std::FILE* file, const std::uint8_t* rgb, int width, int height,
              PngError* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error,
                                            OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(error->message, sizeof error->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error->message, sizeof error->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    png_write_row(png, rgb + rowBytes * static_cast<std::size_t>(y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

int Run(int argc, char** argv) {
  Options opt;
  int status = ParseArguments(argc, argv, &opt);
  if (status != kGoOn) return status;

  std::tm time{};
  if (opt.timeGiven) {
    time = opt.time;
  } else {
    SnapshotLocalTime(time);
  }

  // The back buffer as the programs make it: a memory DC holding a bitmap of
  // the screen's size, white until the first frame.
  SceneState state;
  state.variant = opt.variant;
  state.screenWidth = opt.screenWidth;
  state.screenHeight = opt.screenHeight;
  CreateBackBuffer(state, nullptr);
  if (!state.backBuffer) {
    Complain("cannot create a " + std::to_string(opt.screenWidth) + "x" +
             std::to_string(opt.screenHeight) + " back buffer");
    return 1;
  }
  SetEngineSize(state, opt.width, opt.height,
                opt.factor != 0 ? opt.factor : opt.variant->resizeFactor);
  // The count as it stands after the second-change rule of this frame.
  state.lastSecond = time.tm_sec;
  state.tickCount = opt.ticks;

  std::string trace;
  if (!opt.trace.empty()) kelvane::gdi::StartTrace(state.backBuffer, &trace);
  RenderFrameAt(state, time);
  kelvane::gdi::StopTrace(state.backBuffer);

  // What a window of the client size shows: its top-left corner, within the
  // buffer.
  std::vector<std::uint8_t> rgb;
  int pngWidth = opt.width < opt.screenWidth ? opt.width : opt.screenWidth;
  int pngHeight = opt.height < opt.screenHeight ? opt.height : opt.screenHeight;
  if (!opt.png.empty()) {
    kelvane::gdi::PixelView view;
    if (!kelvane::gdi::GetDCPixels(state.backBuffer, &view)) {
      Complain("cannot read the back buffer");
      return 1;
    }
    if (pngWidth > view.width) pngWidth = view.width;
    if (pngHeight > view.height) pngHeight = view.height;
    rgb.resize(static_cast<std::size_t>(pngWidth) * pngHeight * 3);
    std::uint8_t* p = rgb.data();
    for (int y = 0; y < pngHeight; ++y) {
      const std::uint32_t* row =
          view.pixels + static_cast<std::size_t>(y) * view.stride;
      for (int x = 0; x < pngWidth; ++x) {
        *p++ = static_cast<std::uint8_t>(row[x] >> 16);
        *p++ = static_cast<std::uint8_t>(row[x] >> 8);
        *p++ = static_cast<std::uint8_t>(row[x]);
      }
    }
  }

  DestroyBackBuffer(state);

  // Every output is opened before any is written, so that a name that cannot
  // be written leaves the others as they were. Replaced files come first:
  // all written under their temporary names, then all renamed into place.
  // What is written in place (standard output, devices, FIFOs, sockets)
  // comes once every file is in place.
  kelvane::tools::RemoveTemporariesOnSignals();
  kelvane::tools::OutputFile pngFile, traceFile;
  struct Output {
    const std::string* name;
    kelvane::tools::OutputFile* file;
    bool isPng;
  };
  const Output outputs[] = {{&opt.png, &pngFile, true},
                            {&opt.trace, &traceFile, false}};
  std::string why;
  auto fail = [&](const Output& o) {
    Complain("cannot write " +
             (*o.name == "-" ? std::string("standard output") : *o.name) +
             ": " + why);
    return 1;
  };
  auto write = [&](const Output& o) {
    std::FILE* file = o.file->file();
    if (o.isPng) {
      PngError error;
      if (WritePng(file, rgb.data(), pngWidth, pngHeight, &error)) return true;
      why = std::ferror(file) ? std::strerror(error.savedErrno)
                              : std::string("PNG encoding failed: ") +
                                    error.message;
      return false;
    }
    if (std::fwrite(trace.data(), 1, trace.size(), file) == trace.size())
      return true;
    why = std::strerror(errno);
    return false;
  };

  for (const Output& o : outputs) {
    if (*o.name == "-" && gStdoutClosed) {
      why = std::strerror(EBADF);
      return fail(o);
    }
    if (!o.name->empty() && !o.file->Open(*o.name, &why)) return fail(o);
  }
  for (const Output& o : outputs) {
    if (o.file->isOpen() && !o.file->inPlace() && !write(o)) return fail(o);
  }
  for (const Output& o : outputs) {
    if (o.file->isOpen() && !o.file->inPlace() && !o.file->Commit(&why))
      return fail(o);
  }
  for (const Output& o : outputs) {
    if (o.file->isOpen() && (!write(o) || !o.file->Commit(&why)))
      return fail(o);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: an output file must never become descriptor 1
  // or 2, where the other output or a message would be written into it.
  gStdoutClosed = (kelvane::OpenStandardStreams() & 2) != 0;
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Run's outputs are closed and their temporary files gone by now.
    std::fputs("kelvane_snapshot: out of memory\n", stderr);
    return 1;
  }
}
