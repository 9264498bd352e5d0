// What the two tools that render without a display are linked with: the
// scene and GDI, never the window layer or a window system's library. Read
// from the linker's own map of each tool, whose LOAD lines are the files the
// linker was given, so a library that the as-needed rule leaves out of the
// program (and out of `readelf -d`) still counts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvane::test {
namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The base names of the files a GNU ld map lists as loaded, in order.
std::vector<std::string> LoadedFiles(std::istream& map) {
  std::vector<std::string> files;
  std::string line;
  while (std::getline(map, line)) {
    if (line.rfind("LOAD ", 0) == 0) files.push_back(BaseName(line.substr(5)));
  }
  return files;
}

// Whether a linked file is the window layer, a part built on it, or a
// library of a window system (Xlib and its extensions, XCB, Wayland).
bool IsWindowLayerOrWindowSystem(const std::string& file) {
  static const char* const kPrefixes[] = {
      "libkelvane_user",  "libkelvane_front_end", "libkelvane_scrnsave",
      "libkelvane_wayland", "libX",              "libxcb",
      "libwayland"};
  for (const char* prefix : kPrefixes) {
    if (file.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(ToolsLinkLine, TellsTheWindowLayerAndWindowSystemsFromTheRest) {
  const std::string map =
      "Archive member included to satisfy reference by file (symbol)\n"
      "../platform/libkelvane_user.a(windows.cpp.o)\n"
      "LOAD CMakeFiles/kelvane_snapshot.dir/snapshot.cpp.o\n"
      "LOAD ../scene/libkelvane_scene.a\n"
      "LOAD ../front_end/libkelvane_front_end.a\n"
      "LOAD ../platform/libkelvane_user.a\n"
      "LOAD ../platform/libkelvane_gdi.a\n"
      "LOAD /usr/lib/x86_64-linux-gnu/libfreetype.so\n"
      "LOAD /usr/lib/x86_64-linux-gnu/libXrandr.so\n"
      "LOAD /usr/lib/x86_64-linux-gnu/libX11-xcb.so\n"
      "LOAD /usr/lib/x86_64-linux-gnu/libxcb-dpms.so\n"
      "LOAD /usr/lib/x86_64-linux-gnu/libwayland-client.so\n"
      "LOAD /usr/lib/x86_64-linux-gnu/libpng.so\n";
  std::istringstream in(map);
  const std::vector<std::string> files = LoadedFiles(in);
  const std::vector<std::string> expected = {
      "snapshot.cpp.o",    "libkelvane_scene.a", "libkelvane_front_end.a",
      "libkelvane_user.a", "libkelvane_gdi.a",   "libfreetype.so",
      "libXrandr.so",      "libX11-xcb.so",      "libxcb-dpms.so",
      "libwayland-client.so", "libpng.so"};
  ASSERT_EQ(files, expected);
  std::vector<std::string> flagged;
  for (const std::string& file : files) {
    if (IsWindowLayerOrWindowSystem(file)) flagged.push_back(file);
  }
  EXPECT_EQ(flagged, (std::vector<std::string>{"libkelvane_front_end.a", "libkelvane_user.a",
                                                "libXrandr.so", "libX11-xcb.so",
                                                "libxcb-dpms.so", "libwayland-client.so"}));
}

TEST(ToolsLinkLine, NeitherToolLinksTheWindowLayerOrAnXLibrary) {
  std::vector<std::string> maps;
  std::istringstream list(KELVANE_TOOL_LINK_MAPS);
  for (std::string map; std::getline(list, map, ':');) maps.push_back(map);
  ASSERT_EQ(maps.size(), 2u) << "the snapshot tool's map and the icon tool's";

  for (const std::string& map : maps) {
    SCOPED_TRACE(map);
    std::ifstream in(map);
    ASSERT_TRUE(in) << "no link map: the tool was not linked with -Map";
    const std::vector<std::string> files = LoadedFiles(in);
    // The map is the linker's record of this link: it names the libraries
    // the tool does link.
    auto links = [&](const std::string& name) {
      for (const std::string& file : files)
        if (file == name) return true;
      return false;
    };
    EXPECT_TRUE(links("libkelvane_scene.a"));
    EXPECT_TRUE(links("libkelvane_gdi.a"));
    for (const std::string& file : files) {
      EXPECT_FALSE(IsWindowLayerOrWindowSystem(file)) << file << " is on the link line";
    }
  }
}

}  // namespace
}  // namespace kelvane::test
