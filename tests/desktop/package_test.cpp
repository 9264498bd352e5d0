// The Debian package from `cpack -G DEB`: its control fields, its files, its
// dependencies installed on this machine, and a dpkg install into a scratch
// root that removes cleanly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/desktop_support.h"
#include "tests/support/process.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PackagedFile {
  const char* path;
  const char* mode;  // as dpkg-deb --contents prints it
};

constexpr PackagedFile kFiles[] = {
    {"./usr/bin/kelvane", "-rwxr-xr-x"},
    {"./usr/bin/kelvane_saver", "-rwxr-xr-x"},
    {"./usr/bin/kelvane_snapshot", "-rwxr-xr-x"},
    {"./usr/libexec/xscreensaver/kelvane_saver", "-rwxr-xr-x"},
    {"./usr/share/applications/org.kelvane.Kelvane.desktop", "-rw-r--r--"},
    {"./usr/share/xscreensaver/config/kelvane_saver.xml", "-rw-r--r--"},
    {"./usr/share/applications/screensavers/kelvane_saver.desktop", "-rw-r--r--"},
    {"./usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml", "-rw-r--r--"},
    {"./usr/share/man/man1/kelvane.1.gz", "-rw-r--r--"},
    {"./usr/share/man/man6/kelvane_saver.6.gz", "-rw-r--r--"},
    {"./usr/share/man/man1/kelvane_snapshot.1.gz", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/16x16/apps/org.kelvane.Kelvane.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/24x24/apps/org.kelvane.Kelvane.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/32x32/apps/org.kelvane.Kelvane.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/48x48/apps/org.kelvane.Kelvane.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/64x64/apps/org.kelvane.Kelvane.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/128x128/apps/org.kelvane.Kelvane.png", "-rw-r--r--"},
    {"./usr/share/icons/hicolor/256x256/apps/org.kelvane.Kelvane.png", "-rw-r--r--"},
    {"./usr/share/lintian/overrides/kelvane", "-rw-r--r--"},
    {"./usr/share/doc/kelvane/copyright", "-rw-r--r--"},
    {"./usr/share/doc/kelvane/changelog.Debian.gz", "-rw-r--r--"},
    {"./usr/share/doc/kelvane/README.md", "-rw-r--r--"},
    {"./usr/share/doc/kelvane/docs/kelvane.png", "-rw-r--r--"},
};

std::string Field(const std::string& deb, const std::string& name) {
  ToolRun run = RunTool("dpkg-deb", {"--field", deb, name});
  EXPECT_TRUE(run.finished && run.exitCode == 0) << run.Describe();
  std::string value = run.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

std::string Trim(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(" \t\n") - start + 1);
}

// "a (>= 1), b | c" as its alternatives groups.
std::vector<std::vector<std::string>> DependencyGroups(const std::string& depends) {
  std::vector<std::vector<std::string>> groups;
  std::stringstream in(depends);
  std::string group;
  while (std::getline(in, group, ',')) {
    std::vector<std::string> alternatives;
    std::stringstream alts(group);
    std::string alt;
    while (std::getline(alts, alt, '|')) {
      alternatives.push_back(Trim(alt));
    }
    groups.push_back(alternatives);
  }
  return groups;
}

// Whether "name" or "name (op version)" is met by what dpkg has installed here.
bool InstalledHere(const std::string& dependency) {
  std::string name = dependency.substr(0, dependency.find_first_of(" (:"));
  std::string op, wanted;
  std::size_t open = dependency.find('(');
  if (open != std::string::npos) {
    std::string inside = Trim(Between(dependency.substr(open), "(", ")"));
    std::size_t opEnd = inside.find_first_not_of("<>=");
    if (opEnd == 0 || opEnd == std::string::npos) return false;
    op = inside.substr(0, opEnd);
    wanted = Trim(inside.substr(opEnd));
  }
  if (name.empty()) return false;
  ToolRun query = RunTool("dpkg-query", {"--show", "--showformat=${db:Status-Status} ${Version}",
                                         name});
  if (!query.finished || query.exitCode != 0 || query.out.rfind("installed ", 0) != 0)
    return false;
  if (op.empty()) return true;
  std::string version = query.out.substr(std::string("installed ").size());
  static const std::pair<const char*, const char*> kOps[] = {
      {"<<", "lt"}, {"<=", "le"}, {"=", "eq"}, {">=", "ge"}, {">>", "gt"}};
  for (const auto& [sym, word] : kOps) {
    if (op == sym) {
      ToolRun cmp = RunTool("dpkg", {"--compare-versions", version, word, wanted});
      return cmp.finished && cmp.exitCode == 0;
    }
  }
  return false;
}

// Builds the package into `scratch`/out; its path, or empty after a failure.
std::string MakePackage(const ScratchDir& scratch) {
  fs::path out = scratch.path() / "out";
  ToolRun cpack = RunTool("cpack", {"-G", "DEB", "--config",
                                    std::string(KELVANE_BINARY_DIR) + "/CPackConfig.cmake", "-B",
                                    out.string()},
                          {}, 180s);
  EXPECT_TRUE(cpack.finished && cpack.exitCode == 0) << cpack.Describe();
  std::string deb;
  if (fs::is_directory(out))
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().extension() == ".deb") deb = entry.path().string();
  EXPECT_FALSE(deb.empty()) << "no .deb in " << out << "\n" << cpack.Describe();
  return deb;
}

TEST(DebianPackageTest, DeclaresItsDependenciesAndInstallsAndRemovesCleanly) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string deb = MakePackage(scratch);
  ASSERT_FALSE(deb.empty());

  // The package's staging install keeps its own manifest: the build's
  // install_manifest.txt, which removing a `cmake --install` reads, never
  // lists the package's paths.
  fs::path manifest = fs::path(KELVANE_BINARY_DIR) / "install_manifest.txt";
  const std::string manifestText = ReadFile(manifest);
  EXPECT_TRUE(!manifestText.starts_with("/usr/bin/kelvane") &&
              manifestText.find("\n/usr/bin/kelvane") == std::string::npos)
      << "cpack wrote " << manifest;
  EXPECT_NE(ReadFile(fs::path(KELVANE_BINARY_DIR) / "install_manifest_kelvane.txt")
                .find("/usr/bin/kelvane_saver"),
            std::string::npos);

  // Control fields.
  ToolRun arch = RunTool("dpkg", {"--print-architecture"});
  ASSERT_TRUE(arch.finished && arch.exitCode == 0) << arch.Describe();
  EXPECT_EQ(Field(deb, "Package"), "kelvane");
  EXPECT_EQ(Field(deb, "Version"), KELVANE_TEST_DEBIAN_VERSION);
  EXPECT_EQ(Field(deb, "Architecture") + "\n", arch.out);
  EXPECT_FALSE(Field(deb, "Maintainer").empty());
  EXPECT_FALSE(Field(deb, "Description").empty());
  std::string depends = Field(deb, "Depends");
  std::vector<std::string> names;
  for (const auto& group : DependencyGroups(depends)) {
    for (const auto& alt : group) names.push_back(alt.substr(0, alt.find_first_of(" (:")));
    // Every group is met here, so `dpkg -i` of the package goes through.
    bool met = false;
    for (const auto& alt : group) met = met || InstalledHere(alt);
    EXPECT_TRUE(met) << "dependency not installed on this machine: " << group.front();
  }
  // The Japanese face is read at run time, so no library dependency brings it in.
  for (const char* needed : {"fonts-ipafont-gothic", "libc6", "libx11-6", "libxcb-randr0",
                             "libxcursor1", "libfreetype6", "libfontconfig1", "libpng16-16",
                             "libwayland-client0", "libxkbcommon0", "libdecor-0-0"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end())
        << needed << " missing from Depends: " << depends;
  }

  // Files: each in place with its mode, owned by root.
  ToolRun contents = RunTool("dpkg-deb", {"--contents", deb});
  ASSERT_TRUE(contents.finished && contents.exitCode == 0) << contents.Describe();
  // Lines are: mode owner/group size date time path.
  std::map<std::string, std::string> listed;
  std::stringstream lines(contents.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream fields(line);
    std::string mode, owner, size, date, time, path;
    if (fields >> mode >> owner >> size >> date >> time >> path) listed[path] = mode + " " + owner;
  }
  for (const PackagedFile& file : kFiles) {
    EXPECT_EQ(listed[file.path], std::string(file.mode) + " root/root") << file.path << " in:\n"
                                                                        << contents.out;
  }

  if (geteuid() != 0) {
    GTEST_SKIP() << "installing with dpkg needs root (files owned by root); fields and file "
                    "list checked";
  }
  // dpkg -i and -r into a scratch root with a database of its own.
  fs::path root = scratch.path() / "root";
  for (const char* dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
    fs::create_directories(root / dir);
  for (const char* file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
    std::ofstream(root / file).flush();
  std::vector<std::string> dpkg = {"--root=" + root.string(), "--log=/dev/null",
                                   "--force-depends"};
  auto with = [&](std::vector<std::string> args) {
    std::vector<std::string> all = dpkg;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  ToolRun install = RunTool("dpkg", with({"--install", deb}), {}, 120s);
  ASSERT_TRUE(install.finished && install.exitCode == 0) << install.Describe();
  for (const PackagedFile& file : kFiles)
    EXPECT_TRUE(fs::is_regular_file(root / file.path)) << file.path << " not installed";
  ToolRun status = RunTool("dpkg-query", {"--admindir=" + (root / "var/lib/dpkg").string(),
                                          "--show", "--showformat=${db:Status-Abbrev}", "kelvane"});
  EXPECT_EQ(status.out, "ii ") << status.Describe();

  ToolRun remove = RunTool("dpkg", with({"--remove", "kelvane"}), {}, 120s);
  ASSERT_TRUE(remove.finished && remove.exitCode == 0) << remove.Describe();
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).string();
    if (rel.rfind("var", 0) != 0) left.push_back(rel);
  }
  EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
  status = RunTool("dpkg-query", {"--admindir=" + (root / "var/lib/dpkg").string(), "--show",
                                  "--showformat=${db:Status-Abbrev}", "kelvane"});
  EXPECT_NE(status.out, "ii ") << "still installed after removal";
}

// The machine-readable copyright format: paragraphs of "Field: value" lines,
// continuation lines starting with a blank, " ." standing for an empty line.
std::vector<std::map<std::string, std::string>> ParseCopyright(const std::string& text) {
  std::vector<std::map<std::string, std::string>> paragraphs(1);
  std::string field;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
      field.clear();
    } else if (line[0] == ' ' && !field.empty()) {
      std::string& value = paragraphs.back()[field];
      value += '\n';
      if (line != " .") value.append(line, 1);
    } else {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) return {};  // neither a field nor a continuation
      field = line.substr(0, colon);
      paragraphs.back()[field] = Trim(line.substr(colon + 1));
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

TEST(DebianPackageTest, PassesLintianAndCarriesItsLicenceAndChangelog) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::string deb = MakePackage(scratch);
  ASSERT_FALSE(deb.empty());

  // No error and no warning that the package's overrides do not explain.
  // Its temporary files in the scratch folder, which goes with the test.
  SpawnOptions inScratch;
  inScratch.env = {{"TMPDIR", scratch.path().string()}};
  ToolRun lintian = RunTool("lintian", {"--fail-on", "error,warning", deb}, inScratch, 180s);
  ASSERT_TRUE(lintian.finished) << lintian.Describe();
  EXPECT_EQ(lintian.exitCode, 0) << lintian.Describe();
  EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;
  EXPECT_EQ(lintian.out.find("W: "), std::string::npos) << lintian.out;

  fs::path root = scratch.path() / "root";
  ToolRun unpack = RunTool("dpkg-deb", {"-x", deb, root.string()});
  ASSERT_TRUE(unpack.finished && unpack.exitCode == 0) << unpack.Describe();
  fs::path doc = root / "usr/share/doc/kelvane";

  // copyright: the format's header, and one paragraph for every file with the
  // MIT licence ("Expat") word for word as LICENSE has it.
  auto paragraphs = ParseCopyright(ReadFile(doc / "copyright"));
  ASSERT_GE(paragraphs.size(), 2u) << ReadFile(doc / "copyright");
  EXPECT_EQ(paragraphs[0]["Format"],
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_EQ(paragraphs[0]["Upstream-Name"], "kelvane");
  EXPECT_EQ(paragraphs[1]["Files"], "*");
  EXPECT_EQ(paragraphs[1]["Copyright"], "2026 The kelvane developers");
  std::string licence = ReadFile(fs::path(KELVANE_SOURCE_DIR) / "LICENSE");
  while (!licence.empty() && licence.back() == '\n') licence.pop_back();
  EXPECT_EQ(paragraphs[1]["License"], "Expat\n" + licence);

  // changelog.Debian.gz: compressed with neither name nor time stamp, and its
  // entry is the package's version.
  std::string gz = ReadFile(doc / "changelog.Debian.gz");
  ASSERT_GE(gz.size(), 10u);
  EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(gz[3] & 0x08, 0) << "a file name is stored";
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "a time stamp is stored";
  ToolRun gunzip = RunTool("gzip", {"-d", (doc / "changelog.Debian.gz").string()});
  ASSERT_TRUE(gunzip.finished && gunzip.exitCode == 0) << gunzip.Describe();
  ToolRun parsed = RunTool("dpkg-parsechangelog",
                           {"-l", (doc / "changelog.Debian").string(), "--show-field", "Version"});
  ASSERT_TRUE(parsed.finished && parsed.exitCode == 0) << parsed.Describe();
  EXPECT_EQ(parsed.out, KELVANE_TEST_DEBIAN_VERSION "\n");
}

// Without dpkg-shlibdeps (dpkg-dev) or file, cpack stops and says what to
// install, and makes no package: one without its library dependencies would
// install and then fail to start. Each is hidden in a mount namespace of its
// own (a user namespace when we are not root).
TEST(DebianPackageTest, WithoutDpkgShlibdepsOrFileItMakesNoPackage) {
  for (const char* tool : {"dpkg-shlibdeps", "file"}) {
    SCOPED_TRACE(tool);
    std::string path = FindTool(tool);
    ASSERT_FALSE(path.empty()) << tool << " is not installed";
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    fs::path out = scratch.path() / "out";
    std::vector<std::string> args = {"--mount", "--propagation", "private"};
    if (geteuid() != 0) args.insert(args.begin(), {"--user", "--map-root-user"});
    for (const std::string& a :
         {std::string("--"), std::string("/bin/sh"), std::string("-c"),
          std::string("mount --bind /dev/null \"$0\" && exec cpack -G DEB --config \"$1\" -B \"$2\""),
          path, std::string(KELVANE_BINARY_DIR) + "/CPackConfig.cmake", out.string()})
      args.push_back(a);
    ToolRun cpack = RunTool("unshare", args, {}, 180s);
    ASSERT_TRUE(cpack.finished) << cpack.Describe();
    if (geteuid() != 0 && cpack.err.find("mount") != std::string::npos &&
        cpack.err.find("cpack") == std::string::npos)
      GTEST_SKIP() << "no mount namespace for a user here: " << cpack.Describe();
    EXPECT_NE(cpack.exitCode, 0) << cpack.Describe();
    EXPECT_NE(cpack.err.find(std::string("the Debian package needs ") + tool), std::string::npos)
        << cpack.Describe();
    EXPECT_NE(cpack.err.find("install dpkg-dev and file"), std::string::npos) << cpack.Describe();
    bool made = false;
    if (fs::is_directory(out))
      for (const auto& entry : fs::recursive_directory_iterator(out))
        made = made || entry.path().extension() == ".deb";
    EXPECT_FALSE(made) << "a package was made without " << tool;
  }
}

}  // namespace
}  // namespace kelvane::test
