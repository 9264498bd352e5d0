/*
 * Runs a program to its end, gathers its exit status and output into an Outcome, and gives tests
 * the means to inspect the files it wrote. Snapshot goes through RunToEnd, and ReadPng decodes
 * what ReadFile returns. TempDir's destructor and Remove both rest on TempDir::List, which leaves
 * out the dot entries.
 */
#include "tests/tools/snapshot_run.h"

#include <dirent.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace kelvane::test {
namespace {

// Deletes depth first, since rmdir takes only an empty directory. lstat keeps a link to a
// directory from being entered: the link itself is unlinked.
void Remove(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    for (const std::string& n : TempDir::List(path)) Remove(path + "/" + n);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

Outcome RunToEnd(const std::string& program,
                 const std::vector<std::string>& args) {
  ChildProcess child = ChildProcess::Spawn(program, args, {});
  Outcome run;
  // A failed start or a timeout leaves exitCode at -1, with the reason in err.
  if (!child.started()) {
    run.err = child.error();
    return run;
  }
  if (!child.Wait(std::chrono::seconds(30))) {
    child.Kill();
    run.err = "timed out";
    return run;
  }
  run.exitCode = child.exitCode();
  run.termSignal = child.termSignal();
  run.out = child.Stdout();
  run.err = child.Stderr();
  return run;
}

Outcome Snapshot(const std::vector<std::string>& args) {
  return RunToEnd(BuiltProgram("kelvane_snapshot"), args);
}

TempDir::TempDir() {
  char name[] = "/tmp/kelvane_snapshot_test.XXXXXX";
  path_ = mkdtemp(name) ? name : "";
}

TempDir::~TempDir() {
  // An empty path means mkdtemp failed, so there is nothing to remove.
  if (!path_.empty()) Remove(path_);
}

std::vector<std::string> TempDir::List(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool ReadPng(const std::string& path, Image* image) {
  std::string bytes = ReadFile(path);
  // The header's own bit depth and colour type (IHDR right after the
  // signature).
  if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0) return false;
  // 8 signature bytes, 8 of chunk length and type, then 4 each of width and height put the depth
  // at 24.
  image->bitDepth = static_cast<unsigned char>(bytes[24]);
  image->colourType = static_cast<unsigned char>(bytes[25]);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return false;
  // Set before PNG_IMAGE_SIZE, which depends on it: 64x48 needs 9216 bytes.
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  bool ok = png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr);
  png_image_free(&png);
  return ok;
}

int CountLines(const std::string& text) {
  // Counts newlines, so an unterminated last line is not counted.
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace kelvane::test
