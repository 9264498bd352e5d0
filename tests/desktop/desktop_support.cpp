/*
 * Gives the desktop tests scratch folders, tool lookup and execution, and small text extractors.
 * RunTool resolves its program through FindTool, spawns it, waits, and gathers exit code and
 * output into a ToolRun. A failed lookup or spawn comes back as a value, an empty string or an
 * unfinished run with the reason in err, so the caller has to check it.
 */
#include "tests/desktop/desktop_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kelvane::test {

ScratchDir::ScratchDir(const std::string& base) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = !base.empty() ? base : tmp && *tmp ? tmp : "/tmp";
  std::string pattern = dir + "/kelvane-desktop-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the real name. On failure path_ stays
  // empty, and the destructor removes nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string FindTool(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  std::stringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    // Without this skip an empty PATH element would turn into "/name", a lookup in the root
    // folder.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string ToolRun::Describe() const {
  return (finished ? "exit " + std::to_string(exitCode) : std::string("did not finish")) +
         "\nstdout:\n" + out + "\nstderr:\n" + err;
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const SpawnOptions& options, std::chrono::milliseconds timeout) {
  ToolRun run;
  std::string path = FindTool(program);
  if (path.empty()) {
    run.err = program + ": not found on PATH";
    return run;
  }
  ChildProcess child = ChildProcess::Spawn(path, args, options);
  if (!child.started()) {
    run.err = child.error();
    return run;
  }
  run.finished = child.Wait(timeout);
  // A child past its timeout is killed before its exit code and output are collected; finished
  // stays false.
  if (!run.finished) child.Kill();
  run.exitCode = child.exitCode();
  run.out = child.Stdout();
  run.err = child.Stderr();
  return run;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::pair<bool, std::string> DesktopEntryValue(const std::string& text, const std::string& key) {
  std::stringstream in(text);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    // Matching the "=" too keeps key Name from taking a "Name[ja]=" line. The first match wins.
    if (inEntry && line.rfind(key + "=", 0) == 0) return {true, line.substr(key.size() + 1)};
  }
  return {false, ""};
}

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
  std::size_t start = text.find(before);
  if (start == std::string::npos) return "";
  start += before.size();
  // Searching from past `before` keeps a quote that ends it from counting as `after`: name="x"
  // yields x.
  std::size_t end = text.find(after, start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

std::vector<std::string> CodeBlocksInSection(const std::string& text, const std::string& heading) {
  std::vector<std::string> blocks;
  std::size_t start = text.find("\n" + heading + "\n");
  if (start == std::string::npos) return blocks;
  // The + 1 steps past the newline before the heading, or a "## " heading would end its own
  // section at once.
  std::size_t end = text.find("\n## ", start + 1);
  std::stringstream in(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      // Only a closing fence stores a block, so one left open at the section's end is dropped.
      if (inside) blocks.push_back(block);
      inside = !inside;
      block.clear();
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

}  // namespace kelvane::test
