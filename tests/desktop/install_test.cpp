// `cmake --install` of the build: every file where a Linux desktop looks for
// it, under any prefix and DESTDIR; and the files themselves (desktop entry,
// manual pages, xscreensaver's description, MATE's saver theme) as the tools
// that read them see them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "tests/desktop/desktop_support.h"
#include "tests/desktop/saver_host.h"
#include "tests/support/process.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Installed {
  const char* path;  // relative to the prefix
  bool executable;
};

constexpr Installed kInstalled[] = {
    {"bin/kelvane", true},
    {"bin/kelvane_saver", true},
    {"bin/kelvane_snapshot", true},
    {"libexec/xscreensaver/kelvane_saver", true},
    {"share/applications/org.kelvane.Kelvane.desktop", false},
    {"share/xscreensaver/config/kelvane_saver.xml", false},
    {"share/applications/screensavers/kelvane_saver.desktop", false},
    {"share/metainfo/org.kelvane.Kelvane.metainfo.xml", false},
    {"share/man/man1/kelvane.1.gz", false},
    {"share/man/man6/kelvane_saver.6.gz", false},
    {"share/man/man1/kelvane_snapshot.1.gz", false},
    {"share/icons/hicolor/16x16/apps/org.kelvane.Kelvane.png", false},
    {"share/icons/hicolor/24x24/apps/org.kelvane.Kelvane.png", false},
    {"share/icons/hicolor/32x32/apps/org.kelvane.Kelvane.png", false},
    {"share/icons/hicolor/48x48/apps/org.kelvane.Kelvane.png", false},
    {"share/icons/hicolor/64x64/apps/org.kelvane.Kelvane.png", false},
    {"share/icons/hicolor/128x128/apps/org.kelvane.Kelvane.png", false},
    {"share/icons/hicolor/256x256/apps/org.kelvane.Kelvane.png", false},
    {"share/lintian/overrides/kelvane", false},
    {"share/doc/kelvane/copyright", false},
    {"share/doc/kelvane/changelog.Debian.gz", false},
    {"share/doc/kelvane/README.md", false},
    {"share/doc/kelvane/docs/kelvane.png", false},
};

fs::path SourceData(const std::string& name) {
  return fs::path(KELVANE_SOURCE_DIR) / "data" / name;
}

// One installation into a scratch DESTDIR under a prefix that is not /usr,
// shared by the tests that read installed files.
class InstallTest : public ::testing::Test {
 protected:
  static constexpr char kPrefix[] = "/opt/kelvane-test";

  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty()) << "no scratch folder";
    SpawnOptions options;
    options.env = {{"DESTDIR", scratch_.path().string()}};
    ToolRun install = RunTool("cmake", {"--install", KELVANE_BINARY_DIR, "--prefix", kPrefix},
                              options, 120s);
    ASSERT_TRUE(install.finished && install.exitCode == 0) << install.Describe();
  }

  fs::path Root() const { return scratch_.path() / fs::path(kPrefix).relative_path(); }

  ScratchDir scratch_;
};

TEST_F(InstallTest, PrefixAndDestdirPutEveryFileInPlace) {
  std::set<fs::path> expected;
  for (const Installed& file : kInstalled) {
    fs::path p = Root() / file.path;
    expected.insert(p);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0) << file.path << " is not installed";
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file.path;
    EXPECT_EQ((st.st_mode & 0111) != 0, file.executable) << file.path << " mode " << std::oct
                                                         << st.st_mode;
  }
  // Nothing lands outside DESTDIR + prefix, and nothing unlisted inside it.
  for (const auto& entry : fs::recursive_directory_iterator(scratch_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_TRUE(expected.count(entry.path())) << "unexpected file " << entry.path();
    }
  }
  // xscreensaver's copy is the saver itself.
  EXPECT_EQ(ReadFile(Root() / "libexec/xscreensaver/kelvane_saver"),
            ReadFile(Root() / "bin/kelvane_saver"));
}

TEST_F(InstallTest, InstalledSnapshotToolRuns) {
  fs::path png = scratch_.path() / "frame.png";
  ToolRun run = RunTool((Root() / "bin/kelvane_snapshot").string(),
                        {"--size", "64x48", "--time", "2006-03-04T10:08:30", "--png", png.string()});
  ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Describe();
  EXPECT_EQ(ReadFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(InstallTest, ManualPagesRenderCleanlyWithTheirNames) {
  struct Page {
    const char* path;
    const char* whatis;  // the NAME line as whatis/apropos index it
  };
  const Page pages[] = {
      {"share/man/man1/kelvane.1.gz", "kelvane - an animated mechanical clock in a window"},
      {"share/man/man6/kelvane_saver.6.gz",
       "kelvane_saver - the kelvane mechanical clock as a screen saver"},
      {"share/man/man1/kelvane_snapshot.1.gz",
       "kelvane_snapshot - render one frame of the kelvane clock to a PNG or a trace"},
  };
  SpawnOptions options;
  options.env = {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "80"}, {"MAN_KEEP_FORMATTING", ""}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.path);
    std::string file = (Root() / page.path).string();
    ToolRun man = RunTool("man", {"--warnings", "-E", "UTF-8", "-l", file}, options);
    ASSERT_TRUE(man.finished && man.exitCode == 0) << man.Describe();
    EXPECT_EQ(man.err, "") << "formatter warnings";
    EXPECT_EQ(man.out.find('@'), std::string::npos) << "an unfilled @VARIABLE@:\n" << man.out;
    EXPECT_NE(man.out.find("kelvane " KELVANE_TEST_VERSION), std::string::npos)
        << "no version in the footer:\n" << man.out;
    // The release's date, the same in every build.
    EXPECT_NE(man.out.find(KELVANE_TEST_MAN_DATE), std::string::npos)
        << "no date " KELVANE_TEST_MAN_DATE " in the footer:\n" << man.out;

    // mandoc's checker: not a warning, not a style remark.
    ToolRun lint = RunTool("mandoc", {"-Tlint", file}, options);
    ASSERT_TRUE(lint.finished) << lint.Describe();
    EXPECT_EQ(lint.exitCode, 0) << lint.Describe();
    EXPECT_EQ(lint.out + lint.err, "") << lint.Describe();

    ToolRun lexgrog = RunTool("lexgrog", {file}, options);
    ASSERT_TRUE(lexgrog.finished && lexgrog.exitCode == 0) << lexgrog.Describe();
    EXPECT_NE(lexgrog.out.find(std::string("\"") + page.whatis + "\""), std::string::npos)
        << lexgrog.out;
  }
}

// appstreamcli's checks, strictest level, without the network: only the
// remark that the component's id has a capital letter, which it has to
// share with the desktop entry and the icons (org.kelvane.Kelvane).
void ExpectAppstreamPasses(const ToolRun& run) {
  ASSERT_TRUE(run.finished) << run.Describe();
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  std::stringstream said(run.out + run.err);
  for (std::string line; std::getline(said, line);) {
    bool remark = line.find(": ") != std::string::npos &&
                  (line.find("E: ") != std::string::npos || line.find("W: ") != std::string::npos ||
                   line.find("I: ") != std::string::npos || line.find("P: ") != std::string::npos);
    if (remark) {
      EXPECT_NE(line.find("P: org.kelvane.Kelvane:5: cid-contains-uppercase-letter"),
                std::string::npos) << line;
    }
  }
}

TEST_F(InstallTest, SoftwareCentresFindTheComponentWithItsEntryAndIcons) {
  const fs::path metainfo = Root() / "share/metainfo/org.kelvane.Kelvane.metainfo.xml";
  ExpectAppstreamPasses(RunTool("appstreamcli", {"validate", "--pedantic", "--no-net",
                                                 metainfo.string()}));
  // The metainfo with a home page has its link and screenshot, in the form
  // AppStream takes.
  const fs::path withPage =
      fs::path(KELVANE_BINARY_DIR) / "metainfo/with-homepage/org.kelvane.Kelvane.metainfo.xml";
  std::string page = ReadFile(withPage);
  EXPECT_NE(page.find("<image type=\"source\" width=\"800\" height=\"600\">"
                      "https://kelvane.invalid/screenshots/kelvane.png</image>"),
            std::string::npos) << page;
  ExpectAppstreamPasses(RunTool("appstreamcli", {"validate", "--pedantic", "--no-net",
                                                 withPage.string()}));
  // The installed tree: the metainfo with the desktop entry it launches and
  // the icons that entry names.
  ExpectAppstreamPasses(RunTool("appstreamcli", {"validate-tree", "--pedantic", "--no-net",
                                                 Root().string()}));
  // The frame the screenshot shows, made by the build.
  EXPECT_EQ(ReadFile(fs::path(KELVANE_BINARY_DIR) / "screenshots/kelvane.png").substr(0, 8),
            std::string("\x89PNG\r\n\x1a\n", 8));

  // Installed where appstreamcli reads the system's metainfo (the install's
  // folder bound over /usr/share/metainfo in a mount namespace of its own;
  // a user namespace when we are not root), it finds the component.
  std::vector<std::string> unshare = {"--mount", "--propagation", "private"};
  if (geteuid() != 0) unshare.insert(unshare.begin(), {"--user", "--map-root-user"});
  fs::path cache = scratch_.path() / "appstream-cache";
  std::vector<std::string> args = unshare;
  for (const std::string& a :
       {std::string("--"), std::string("/bin/sh"), std::string("-c"),
        std::string("mount --bind \"$0\" /usr/share/metainfo && exec appstreamcli get "
                    "org.kelvane.Kelvane --no-cache --cachepath \"$1\""),
        (Root() / "share/metainfo").string(), cache.string()})
    args.push_back(a);
  ToolRun get = RunTool("unshare", args);
  if (geteuid() != 0 && get.exitCode != 0 && get.err.find("mount") != std::string::npos)
    GTEST_SKIP() << "no mount namespace for a user here: " << get.Describe();
  ASSERT_TRUE(get.finished && get.exitCode == 0) << get.Describe();
  EXPECT_NE(get.out.find("Identifier: org.kelvane.Kelvane [desktop-application]"),
            std::string::npos) << get.out;
  EXPECT_NE(get.out.find("Name: Kelvane"), std::string::npos) << get.out;
}

struct EntryCase {
  const char* file;
  std::vector<std::pair<const char*, const char*>> fields;
};

TEST(DesktopEntryTest, ValidatesWithoutAHintAndNamesTheProgram) {
  const EntryCase entries[] = {
      {"org.kelvane.Kelvane.desktop",
       {{"Type", "Application"},
        {"Name", "Kelvane"},
        {"Name[ja]", "ケルベーン"},
        {"Exec", "kelvane"},
        {"Terminal", "false"},
        {"StartupWMClass", "kelvane"},
        {"Icon", "org.kelvane.Kelvane"}}},  // the installed icon's name
      // MATE's screen saver lists it by Name, with its Icon, runs Exec (a
      // bare name, found in its hack folders) with XSCREENSAVER_WINDOW set,
      // and reads the themes of its menu's Screensaver category, a reserved
      // one (hence OnlyShowIn) that goes with a main category.
      {"kelvane_saver.desktop",
       {{"Type", "Application"},
        {"Name", "Kelvane"},
        {"Name[ja]", "ケルベーン"},
        {"Exec", "kelvane_saver"},
        {"Icon", "org.kelvane.Kelvane"},
        {"Categories", "Settings;Screensaver;"},
        {"OnlyShowIn", "MATE;"}}},
  };
  for (const EntryCase& c : entries) {
    SCOPED_TRACE(c.file);
    fs::path entry = SourceData(c.file);
    ToolRun validate = RunTool("desktop-file-validate", {entry.string()});
    ASSERT_TRUE(validate.finished) << validate.Describe();
    EXPECT_EQ(validate.exitCode, 0) << validate.Describe();
    // Not an error, not a warning, not a hint.
    EXPECT_EQ(validate.out + validate.err, "") << validate.Describe();
    std::string text = ReadFile(entry);
    for (const auto& [key, value] : c.fields) {
      auto [found, actual] = DesktopEntryValue(text, key);
      EXPECT_TRUE(found) << key;
      EXPECT_EQ(actual, value) << key;
    }
  }
}

// xscreensaver-settings warns about every switch in a saver's description
// that does not begin with '-' or '+' (it read "p $((XSCREENSAVER_WINDOW))"
// as one, three times over); and it names a saver by the programs line, so
// the README and the manual page give the same lines.
TEST(XscreensaverConfigTest, DescriptionHasNoSwitchWithoutHyphenAndTheDocsAgree) {
  fs::path xml = SourceData("kelvane_saver.xml");
  ToolRun lint = RunTool("xmllint", {"--noout", xml.string()});
  ASSERT_TRUE(lint.finished && lint.exitCode == 0) << lint.Describe();

  std::string text = ReadFile(xml);
  EXPECT_EQ(Between(text, "<screensaver name=\"", "\""), "kelvane_saver")
      << "the name is the program xscreensaver runs";
  EXPECT_EQ(Between(text, "_label=\"", "\""), "Kelvane");
  for (const char* attribute : {" arg=\"", " arg-set=\"", " arg-unset=\""}) {
    for (std::size_t at = text.find(attribute); at != std::string::npos;
         at = text.find(attribute, at + 1)) {
      char first = text[at + std::strlen(attribute)];
      EXPECT_TRUE(first == '-' || first == '+') << text.substr(at, 40);
    }
  }

  std::vector<std::string> blocks = CodeBlocksInSection(
      ReadFile(fs::path(KELVANE_SOURCE_DIR) / "README.md"), "## Using the saver with xscreensaver");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NE(blocks[0].find("mode: one\nselected: 0\nprograms: \"Kelvane\" kelvane_saver \\n\n"),
            std::string::npos)
      << blocks[0];
  std::string man = ReadFile(SourceData("man/kelvane_saver.6"));
  for (const std::string& block : blocks) {
    std::stringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
      // roff writes a backslash as \e.
      std::string roff;
      for (char c : line) roff += c == '\\' ? std::string("\\e") : std::string(1, c);
      EXPECT_NE(man.find(roff + "\n"), std::string::npos) << "the manual page lacks: " << roff;
    }
  }
}

// scripts/install-deps as a user, with a package missing: it says what to run
// as root, with su (a Debian with only a root password has no sudo) and with
// sudo where that is installed, and fails. Run on a copy with a package list
// of its own (one package that no archive has, one that is installed).
TEST(InstallDepsTest, AsAUserItSaysWhatToRunAsRoot) {
  HostUser user = PickHostUser();
  if (!user.unavailable.empty()) GTEST_SKIP() << user.unavailable;
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const fs::path copy = scratch.path() / "scripts";
  fs::create_directories(copy / "deps");
  fs::copy_file(fs::path(KELVANE_SOURCE_DIR) / "scripts/install-deps", copy / "install-deps");
  std::ofstream(copy / "deps/base.txt") << "# a comment\nkelvane-no-such-package bash\n";
  // The tools the script uses, and none else; with a sudo, or without.
  const fs::path plain = scratch.path() / "bin", withSudo = scratch.path() / "bin-sudo";
  fs::create_directories(plain);
  fs::create_directories(withSudo);
  for (const char* tool : {"bash", "dirname", "sed", "tr", "sort", "dpkg-query", "awk", "id"}) {
    std::string found = FindTool(tool);
    ASSERT_FALSE(found.empty()) << tool;
    fs::create_symlink(found, plain / tool);
    fs::create_symlink(found, withSudo / tool);
  }
  std::ofstream(withSudo / "sudo") << "#!/bin/sh\nexit 1\n";
  fs::permissions(withSudo / "sudo", fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
    if (!entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::others_read | fs::perms::group_read,
                      fs::perm_options::add);
  for (const fs::path& dir : {scratch.path(), copy, copy / "deps", plain, withSudo})
    fs::permissions(dir, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);

  const std::string install =
      "apt-get update && apt-get install --no-install-recommends kelvane-no-such-package";
  for (const fs::path& bin : {plain, withSudo}) {
    SCOPED_TRACE(bin.filename().string());
    SpawnOptions options;
    options.env = {{"PATH", bin.string()}};
    std::vector<std::string> command = user.Command((copy / "install-deps").string(), {"run"});
    ToolRun run = RunTool(command[0], {command.begin() + 1, command.end()}, options);
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_EQ(run.out, "");
    std::string expected =
        "kelvane needs these Debian packages: kelvane-no-such-package\n"
        "install them as root (su asks for root's password), then run this again:\n"
        "  su -c '" + install + "'\n";
    if (bin == withSudo)
      expected += "or, as a user that sudo lets install packages:\n  sudo sh -c '" + install + "'\n";
    EXPECT_EQ(run.err, expected);
  }
}

}  // namespace
}  // namespace kelvane::test
