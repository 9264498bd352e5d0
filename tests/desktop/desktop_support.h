// Helpers the install, package and desktop tests share: a scratch folder that
// goes away with the test, system tools found on PATH, and running a tool to
// completion.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace kelvane::test {

// A fresh folder under `base` (by default $TMPDIR, or /tmp), removed with
// everything in it when the object goes away.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& base = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The full path of a program on PATH (or in /usr/sbin, /sbin), or empty.
std::string FindTool(const std::string& name);

// The result of a tool run to its end.
struct ToolRun {
  bool finished = false;  // false: not started or killed at the timeout
  int exitCode = -1;
  std::string out, err;
  std::string Describe() const;  // for failure messages
};

// Runs `program` (a path, or a name looked up with FindTool) with `args` and
// waits for it.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const SpawnOptions& options = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A whole file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The value of `key=` in the [Desktop Entry] group of a desktop file's text,
// and whether it was there.
std::pair<bool, std::string> DesktopEntryValue(const std::string& text, const std::string& key);

// The text between the first `before` and the next `after`; empty when
// either is missing.
std::string Between(const std::string& text, const std::string& before, const std::string& after);

// The bodies of the fenced code blocks (```) in the section of a Markdown
// text that starts with the heading line `heading`, up to the next "## ".
std::vector<std::string> CodeBlocksInSection(const std::string& text, const std::string& heading);

}  // namespace kelvane::test
