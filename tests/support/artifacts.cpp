/*
 * Saves pictures and text from a running test as files in that test's own folder. Pixels are
 * turned into filter-prefixed RGB rows, compressed with zlib and wrapped in PNG chunks, while text
 * goes out unchanged. Both end in one writer that has the folder made and opens the file in it.
 * Failures are reported on standard error and give an empty path, so the calling test carries on.
 */
#include "tests/support/artifacts.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kelvane::test {

namespace {

// Appends the highest byte first, the order PNG uses: 258 becomes 0, 0, 1, 2.
void PutBig32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// One chunk: length, type, data, and the CRC of type and data.
void Chunk(std::vector<unsigned char>& out, const char type[4],
           const std::vector<unsigned char>& data) {
  // The length counts the data alone, without type or CRC, so an empty chunk such as IEND has
  // length 0.
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  // An index rather than a pointer, because the inserts below may reallocate the vector.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}

std::string Save(const std::string& name, const void* bytes, std::size_t size) {
  const std::string path = ArtifactDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return std::string();
  }
  const bool ok = std::fwrite(bytes, 1, size, f) == size;
  // fclose comes first so that the file is closed even after a short write. Its result matters
  // too, since buffered bytes may only fail to reach the disk here.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return std::string();
  }
  return path;
}

}  // namespace

std::string ArtifactDir() {
  const char* root = std::getenv("KELVANE_TEST_ARTIFACTS");
  // A variable that is set but empty counts as unset.
  std::string dir = root != nullptr && *root != '\0' ? root : KELVANE_BINARY_DIR "/test-artifacts";
  // Outside a running test there is no test info, and the files go straight into the root folder.
  if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
    dir += std::string("/") + test->test_suite_name() + "." + test->name();
  std::error_code ignored;
  // An error is not reported here; it shows when the file cannot be opened.
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

std::string WriteArtifactPng(const std::string& name, const std::uint32_t* pixels, int width,
                             int height, int stride) {
  // Rows of filter byte 0 then R, G, B.
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // The top byte is dropped: 0x00112233 is written as 11, 22, 33.
      raw.push_back(static_cast<unsigned char>(row[x] >> 16));
      raw.push_back(static_cast<unsigned char>(row[x] >> 8));
      raw.push_back(static_cast<unsigned char>(row[x]));
    }
  }
  // The worst-case size on entry; compress replaces it with the real one, to which the buffer is
  // then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
    std::fprintf(stderr, "cannot compress %s\n", name.c_str());
    return std::string();
  }
  packed.resize(packedSize);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return Save(name, png.data(), png.size());
}

std::string WriteArtifactText(const std::string& name, const std::string& text) {
  return Save(name, text.data(), text.size());
}

}  // namespace kelvane::test
