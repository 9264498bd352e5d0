// kelvane_icons: writes the program's icon at each of its sizes as the
// hicolor theme lays them out, DIR/<N>x<N>/apps/org.kelvane.Kelvane.png
// (8-bit RGBA). Run at build time; not installed.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/user/process.h"
#include "scene/icon.h"

namespace {

constexpr const char* kProgram = "kelvane_icons";

bool MakeDirectories(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WritePng(const std::string& file, int size, const std::vector<std::uint32_t>& argb) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(size) * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint32_t p = argb[static_cast<std::size_t>(y) * size + x];
      png_byte* q = &row[static_cast<std::size_t>(x) * 4];
      q[0] = (p >> 16) & 0xFF;
      q[1] = (p >> 8) & 0xFF;
      q[2] = p & 0xFF;
      q[3] = p >> 24;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  kelvane::user::OpenStandardStreams();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", kProgram);
    return 2;
  }
  for (int size : kelvane::kIconSizes) {
    std::string n = std::to_string(size);
    std::string dir = std::string(argv[1]) + "/" + n + "x" + n + "/apps";
    std::string file = dir + "/org.kelvane.Kelvane.png";
    if (!MakeDirectories(dir) || !WritePng(file, size, kelvane::DrawIcon(size))) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, file.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
