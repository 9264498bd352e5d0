// `cmake --install` of the build: every file where a Linux desktop looks for
// it, under any prefix and DESTDIR; and the files themselves (desktop entry,
// manual pages, xscreensaver's description) as the tools that read them see
// them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/desktop/desktop_support.h"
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

    ToolRun lexgrog = RunTool("lexgrog", {file}, options);
    ASSERT_TRUE(lexgrog.finished && lexgrog.exitCode == 0) << lexgrog.Describe();
    EXPECT_NE(lexgrog.out.find(std::string("\"") + page.whatis + "\""), std::string::npos)
        << lexgrog.out;
  }
}

TEST(DesktopEntryTest, ValidatesAndNamesTheProgram) {
  fs::path entry = SourceData("org.kelvane.Kelvane.desktop");
  ToolRun validate = RunTool("desktop-file-validate", {entry.string()});
  ASSERT_TRUE(validate.finished) << validate.Describe();
  EXPECT_EQ(validate.exitCode, 0) << validate.Describe();
  EXPECT_EQ(validate.out + validate.err, "") << "warnings or hints";

  std::string text = ReadFile(entry);
  const std::pair<const char*, const char*> fields[] = {
      {"Type", "Application"},   {"Name", "Kelvane"},  {"Name[ja]", "ケルベーン"},
      {"Exec", "kelvane"},       {"Terminal", "false"}, {"StartupWMClass", "kelvane"},
      {"Icon", "org.kelvane.Kelvane"},  // the installed icon's name
  };
  for (const auto& [key, value] : fields) {
    auto [found, actual] = DesktopEntryValue(text, key);
    EXPECT_TRUE(found) << key;
    EXPECT_EQ(actual, value) << key;
  }
}

// The xscreensaver command line runs through the shell, as xscreensaver runs
// it, against a stand-in saver that prints its arguments.
TEST(XscreensaverConfigTest, CommandGivesTheSaverItsWindowInDecimal) {
  fs::path xml = SourceData("kelvane_saver.xml");
  ToolRun lint = RunTool("xmllint", {"--noout", xml.string()});
  ASSERT_TRUE(lint.finished && lint.exitCode == 0) << lint.Describe();

  std::string text = ReadFile(xml);
  EXPECT_EQ(Between(text, "<screensaver name=\"", "\""), "kelvane_saver")
      << "the name is the program xscreensaver runs";
  std::string arguments = XscreensaverCommandArguments();
  ASSERT_FALSE(arguments.empty()) << "no <command arg=...> in " << xml;

  ScratchDir bin;
  fs::path fake = bin.path() / "kelvane_saver";
  {
    std::ofstream out(fake);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n";
  }
  fs::permissions(fake, fs::perms::owner_all);
  struct Case {
    const char* window;
    const char* printed;
  };
  const Case cases[] = {
      {"0x2A00007", "[p][44040199]"},
      {"0x200001", "[p][2097153]"},
      {"0xffffffff", "[p][4294967295]"},  // the largest X id stays positive
  };
  for (const Case& c : cases) {
    SpawnOptions options;
    options.env = {{"PATH", bin.path().string() + ":/usr/bin:/bin"},
                   {"XSCREENSAVER_WINDOW", c.window}};
    ToolRun run = RunTool("/bin/sh", {"-c", "kelvane_saver " + arguments}, options);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.Describe();
    EXPECT_EQ(run.out, c.printed) << c.window;
  }

  // The README and the saver's manual page give the same line for ~/.xscreensaver.
  std::string line = "programs: kelvane_saver " + arguments;
  EXPECT_NE(ReadFile(fs::path(KELVANE_SOURCE_DIR) / "README.md").find(line), std::string::npos)
      << line;
  EXPECT_NE(ReadFile(SourceData("man/kelvane_saver.6")).find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace kelvane::test
