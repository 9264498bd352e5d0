// kelvane_icons: writes the program's icon at each of its sizes as the
// hicolor theme lays them out, DIR/<N>x<N>/apps/org.kelvane.Kelvane.png
// (8-bit RGBA); with --ico FILE, as the icon resource of the Windows programs
// instead. Run at build time; not installed.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/standard_streams.h"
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

void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// The icon as a PNG, into `out` when given, else into `bytes`.
bool EncodePng(std::FILE* out, std::vector<std::uint8_t>* bytes, int size,
               const std::vector<std::uint32_t>& argb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (out)
    png_init_io(png, out);
  else
    png_set_write_fn(png, bytes, AppendToBytes, FlushNothing);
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
  return true;
}

bool WritePng(const std::string& file, int size, const std::vector<std::uint32_t>& argb) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  bool encoded = EncodePng(out, nullptr, size, argb);
  return std::fclose(out) == 0 && encoded;
}

// --- the Windows icon resource ------------------------------------------------
//
// An .ico file: a directory of images, each a 32-bit BGRA bitmap with its
// 1-bit mask (rows bottom up, as a DIB), the 256-pixel one a PNG, which is
// how Windows (Vista and later) takes that size. Integers little-endian.

constexpr int kIcoSizes[] = {16, 24, 32, 48, 256};

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// BITMAPINFOHEADER (the height counts the colour rows and the mask's), the
// colour rows and the mask, bottom row first. The mask marks the transparent
// pixels, for the systems that read the mask rather than the alpha.
std::vector<std::uint8_t> IcoBitmap(int size, const std::vector<std::uint32_t>& argb) {
  const int maskStride = (size + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(size));
  Put32(out, static_cast<std::uint32_t>(size * 2));
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits a pixel
  Put32(out, 0);   // BI_RGB
  Put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution, colours
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x) Put32(out, argb[static_cast<std::size_t>(y) * size + x]);
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(maskStride), 0);
    for (int x = 0; x < size; ++x)
      if ((argb[static_cast<std::size_t>(y) * size + x] >> 24) == 0)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

bool WriteIco(const std::string& file) {
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : kIcoSizes) {
    std::vector<std::uint32_t> argb = kelvane::DrawIcon(size);
    std::vector<std::uint8_t> image;
    if (size >= 256) {
      if (!EncodePng(nullptr, &image, size, argb)) return false;
    } else {
      image = IcoBitmap(size, argb);
    }
    images.push_back(std::move(image));
  }
  const std::size_t count = images.size();
  std::vector<std::uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon
  Put16(out, static_cast<unsigned>(count));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const int size = kIcoSizes[i];
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // 0 means 256
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits a pixel
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  kelvane::OpenStandardStreams();
  if (argc == 3 && std::strcmp(argv[1], "--ico") == 0) {
    if (WriteIco(argv[2])) return 0;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, argv[2], std::strerror(errno));
    return 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR | --ico FILE\n", kProgram);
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
