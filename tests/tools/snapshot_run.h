// Running kelvane_snapshot from a test and looking at what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

struct Outcome {
  int exitCode = -1;
  int termSignal = 0;
  std::string out, err;
};

// Runs `program` with `args` to its end (30 s at most) without a display.
Outcome RunToEnd(const std::string& program,
                 const std::vector<std::string>& args);
// Runs the tool: it must not need a display.
Outcome Snapshot(const std::vector<std::string>& args);

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names in it, sorted.
  std::vector<std::string> Entries() const { return List(path_); }
  static std::vector<std::string> List(const std::string& dir);

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

struct Image {
  int width = 0, height = 0;
  int bitDepth = 0, colourType = -1;
  std::vector<std::uint8_t> rgb;
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

bool ReadPng(const std::string& path, Image* image);

int CountLines(const std::string& text);

}  // namespace kelvane::test
