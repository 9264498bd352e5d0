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
#include "tools/snapshot_options.h"

namespace {

constexpr const char* kProgram = "kelvane_snapshot";

void Complain(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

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

// A frame as the programs draw it, and what a window of the client size
// shows of it.
struct Snapshot {
  std::string trace;              // when a trace is asked for
  std::vector<std::uint8_t> rgb;  // when a PNG is asked for: 8-bit RGB rows
  int width = 0;                  // of `rgb`
  int height = 0;
};

// What a window of the client size shows: the top-left corner of the back
// buffer, within the buffer, as 8-bit RGB.
bool CopyShownPixels(HDC backBuffer, const kelvane::SnapshotOptions& opt, Snapshot* shot) {
  kelvane::gdi::PixelView view;
  if (!kelvane::gdi::GetDCPixels(backBuffer, &view)) return false;
  int width = opt.width < opt.screenWidth ? opt.width : opt.screenWidth;
  int height = opt.height < opt.screenHeight ? opt.height : opt.screenHeight;
  if (width > view.width) width = view.width;
  if (height > view.height) height = view.height;
  shot->width = width;
  shot->height = height;
  shot->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::uint8_t* p = shot->rgb.data();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row =
        view.pixels + static_cast<std::size_t>(y) * view.stride;
    for (int x = 0; x < width; ++x) {
      *p++ = static_cast<std::uint8_t>(row[x] >> 16);
      *p++ = static_cast<std::uint8_t>(row[x] >> 8);
      *p++ = static_cast<std::uint8_t>(row[x]);
    }
  }
  return true;
}

// Draws the frame that `opt` asks for, at `time`, into a back buffer made as
// the programs make theirs: a memory DC holding a bitmap of the screen's
// size, white until the first frame. Returns 0, or 1 after saying why.
int RenderSnapshot(const kelvane::SnapshotOptions& opt, const std::tm& time, Snapshot* shot) {
  kelvane::SceneState state;
  state.variant = opt.variant;
  state.screenWidth = opt.screenWidth;
  state.screenHeight = opt.screenHeight;
  kelvane::CreateBackBuffer(state, nullptr);
  if (!state.backBuffer) {
    Complain("cannot create a " + std::to_string(opt.screenWidth) + "x" +
             std::to_string(opt.screenHeight) + " back buffer");
    return 1;
  }
  kelvane::SetEngineSize(state, opt.width, opt.height,
                         opt.factor != 0 ? opt.factor : opt.variant->resizeFactor);
  // The count as it stands after the second-change rule of this frame.
  state.lastSecond = time.tm_sec;
  state.tickCount = opt.ticks;

  if (!opt.trace.empty()) kelvane::gdi::StartTrace(state.backBuffer, &shot->trace);
  kelvane::RenderFrameAt(state, time);
  kelvane::gdi::StopTrace(state.backBuffer);

  const bool read = opt.png.empty() || CopyShownPixels(state.backBuffer, opt, shot);
  kelvane::DestroyBackBuffer(state);
  if (read) return 0;
  Complain("cannot read the back buffer");
  return 1;
}

// One output: its name as given ("-": standard output), where it goes, and
// whether it takes the PNG or the trace.
struct Output {
  const std::string* name;
  kelvane::OutputFile* file;
  bool isPng;
};

// Writes the output's bytes into its open file. On failure returns false with
// the reason in *why.
bool WriteOutput(const Output& o, const Snapshot& shot, std::string* why) {
  std::FILE* file = o.file->file();
  if (o.isPng) {
    PngError error;
    if (WritePng(file, shot.rgb.data(), shot.width, shot.height, &error))
      return true;
    *why = std::ferror(file) ? std::strerror(error.savedErrno)
                             : std::string("PNG encoding failed: ") + error.message;
    return false;
  }
  if (std::fwrite(shot.trace.data(), 1, shot.trace.size(), file) == shot.trace.size())
    return true;
  *why = std::strerror(errno);
  return false;
}

int CannotWrite(const Output& o, const std::string& why) {
  Complain("cannot write " +
           (*o.name == "-" ? std::string("standard output") : *o.name) + ": " + why);
  return 1;
}

// Every output is opened before any is written, so that a name that cannot
// be written leaves the others as they were. Replaced files come first: all
// written under their temporary names, then all renamed into place. What is
// written in place (standard output, devices, FIFOs, sockets) comes once
// every file is in place. Returns 0, or 1 after saying which output failed.
int WriteOutputs(const kelvane::SnapshotOptions& opt, const Snapshot& shot) {
  kelvane::RemoveTemporariesOnSignals();
  kelvane::OutputFile pngFile, traceFile;
  const Output outputs[] = {{&opt.png, &pngFile, true},
                            {&opt.trace, &traceFile, false}};
  std::string why;
  for (const Output& o : outputs) {
    if (*o.name == "-" && gStdoutClosed) return CannotWrite(o, std::strerror(EBADF));
    if (!o.name->empty() && !o.file->Open(*o.name, &why)) return CannotWrite(o, why);
  }
  for (const Output& o : outputs) {
    if (o.file->isOpen() && !o.file->inPlace() && !WriteOutput(o, shot, &why))
      return CannotWrite(o, why);
  }
  for (const Output& o : outputs) {
    if (o.file->isOpen() && !o.file->inPlace() && !o.file->Commit(&why))
      return CannotWrite(o, why);
  }
  for (const Output& o : outputs) {
    if (o.file->isOpen() && (!WriteOutput(o, shot, &why) || !o.file->Commit(&why)))
      return CannotWrite(o, why);
  }
  return 0;
}

// The help, the version or the complaint that the command line asks for.
// Returns the exit status: 0 once the text is out (1 when it could not be
// written), 2 after a complaint.
int Answer(kelvane::SnapshotRequest request, const std::string& error) {
  switch (request) {
    case kelvane::SnapshotRequest::kHelp:
      std::fputs(kelvane::kSnapshotUsage, stdout);
      return Printed();
    case kelvane::SnapshotRequest::kVersion:
      std::printf("%s %s\n", kProgram, KELVANE_VERSION);
      return Printed();
    default:
      Complain(error);
      return 2;
  }
}

int Run(int argc, char** argv) {
  kelvane::SnapshotOptions opt;
  std::string error;
  const kelvane::SnapshotRequest request =
      kelvane::ParseSnapshotOptions(argc, argv, &opt, &error);
  if (request != kelvane::SnapshotRequest::kRender) return Answer(request, error);

  std::tm time{};
  if (opt.timeGiven) {
    time = opt.time;
  } else {
    kelvane::SnapshotLocalTime(time);
  }
  Snapshot shot;
  const int status = RenderSnapshot(opt, time, &shot);
  if (status != 0) return status;
  return WriteOutputs(opt, shot);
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
