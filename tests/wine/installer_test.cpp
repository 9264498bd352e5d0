// The setup program under Wine: silent installs for the user (the default)
// and for every user, each removed again by its silent uninstall, which must
// leave the prefix as it was (files, Start menu, Add/Remove Programs, the
// screen-saver setting put back).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/wine/wine_suite.h"

namespace kelvane::test::wine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kelvane";
constexpr char kDesktopKey[] = "HKCU\\Control Panel\\Desktop";

std::string SetupProgram() { return WindowsFile("kelvane-" KELVANE_TEST_VERSION "-setup.exe"); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Every file and folder of the prefix's C: drive, relative to it.
std::set<std::string> Tree(const std::string& driveC) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(driveC, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    paths.insert(fs::relative(it->path(), driveC).string());
  }
  return paths;
}

// Whether a process of this machine runs a program whose command line holds
// `part` (the uninstaller's copy of itself, which NSIS runs from the
// temporary folder).
bool AnyProcessRuns(const std::string& part) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (Lower(line).find(part) != std::string::npos) return true;
  }
  return false;
}

struct Scope {
  const char* what;
  std::vector<std::string> setupArgs;
  const char* root;  // HKCU or HKLM
  const char* uninstallArg;
};

class InstallerTest : public WineTest, public ::testing::WithParamInterface<Scope> {};

TEST_P(InstallerTest, InstallsSilentlyAndItsUninstallLeavesNothingBehind) {
  const Scope& scope = GetParam();
  const std::string uninstallKey = std::string(scope.root) + "\\" + kUninstallKey;
  // A saver chosen before, to be put back.
  const std::string before = "C:\\windows\\system32\\scrnsave.scr";
  ASSERT_TRUE(suite().SetRegistryValue(kDesktopKey, "SCRNSAVE.EXE", before));
  bool wasActive = false;
  const std::string active = suite().RegistryValue(kDesktopKey, "ScreenSaveActive", &wasActive);
  const std::set<std::string> treeBefore = Tree(suite().DriveC());

  std::vector<std::string> args = scope.setupArgs;
  args.insert(args.begin(), "/S");
  Finished setup = suite().Run(SetupProgram(), args, 120s);
  ASSERT_TRUE(setup.ended && setup.code == 0) << scope.what << ": " << setup.err;

  // Add/Remove Programs.
  const std::string location = suite().RegistryValue(uninstallKey, "InstallLocation");
  ASSERT_FALSE(location.empty()) << scope.what << ": no " << uninstallKey;
  EXPECT_EQ(suite().RegistryValue(uninstallKey, "DisplayName"), "Kelvane");
  EXPECT_EQ(suite().RegistryValue(uninstallKey, "DisplayVersion"), KELVANE_TEST_VERSION);
  const std::string uninstall = suite().RegistryValue(uninstallKey, "UninstallString");
  EXPECT_EQ(uninstall, "\"" + location + "\\uninstall.exe\" " + scope.uninstallArg);

  // The files: the clock in its folder, the saver beside it or, for every
  // user, in the system folder the Screen Saver Settings list.
  const std::string saver = std::string(scope.root) == "HKLM"
                                ? "C:\\windows\\system32\\kelvane_saver.scr"
                                : location + "\\kelvane_saver.scr";
  for (const std::string& file : {location + "\\kelvane.exe", location + "\\LICENSE.txt",
                                  location + "\\README.txt", location + "\\uninstall.exe", saver})
    EXPECT_TRUE(fs::exists(suite().UnixPath(file))) << scope.what << ": no " << file;
  EXPECT_EQ(fs::file_size(suite().UnixPath(saver)), fs::file_size(WindowsFile("kelvane_saver.scr")));
  std::set<std::string> added;
  for (const std::string& p : Tree(suite().DriveC()))
    if (!treeBefore.count(p)) added.insert(p);
  EXPECT_TRUE(std::any_of(added.begin(), added.end(), [](const std::string& p) {
    return p.find("Start Menu/Programs/Kelvane.lnk") != std::string::npos;
  })) << scope.what << ": no Start menu entry";

  // Kelvane is the user's saver now, by a path the system can start.
  const std::string chosen = suite().RegistryValue(kDesktopKey, "SCRNSAVE.EXE");
  EXPECT_EQ(suite().RegistryValue(kDesktopKey, "ScreenSaveActive"), "1");
  Finished configure = suite().Run(chosen, {"/c"}, 30s);
  EXPECT_TRUE(configure.ended && configure.code == 0)
      << scope.what << ": SCRNSAVE.EXE is " << chosen << ": " << configure.err;
  EXPECT_EQ(Lower(chosen.substr(chosen.size() - 4)), ".scr");

  // The uninstaller runs from a copy of itself and returns at once: wait for
  // its entry and its folder to go.
  std::string command = uninstall.substr(1, uninstall.find('"', 1) - 1);
  Finished removal = suite().Run(command, {scope.uninstallArg, "/S"}, 60s);
  ASSERT_TRUE(removal.ended && removal.code == 0) << removal.err;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return !AnyProcessRuns("\\temp\\~nsu") && !suite().RegistryKeyExists(uninstallKey) &&
               !fs::exists(suite().UnixPath(location)) && !fs::exists(suite().UnixPath(saver));
      },
      60s))
      << scope.what << ": the uninstaller left its entry or its files";
  // The copy's folder is left to the system's next start, as NSIS does:
  // Wine's restart does what Windows does then.
  Finished restart = suite().Run("wineboot", {"--restart"}, 60s);
  EXPECT_TRUE(restart.ended && restart.code == 0) << restart.err;

  EXPECT_EQ(suite().RegistryValue(kDesktopKey, "SCRNSAVE.EXE"), before);
  bool activeNow = false;
  EXPECT_EQ(suite().RegistryValue(kDesktopKey, "ScreenSaveActive", &activeNow), active);
  EXPECT_EQ(activeNow, wasActive);
  EXPECT_FALSE(suite().RegistryKeyExists("HKCU\\Software\\Kelvane"));
  std::vector<std::string> left, gone;
  const std::set<std::string> treeAfter = Tree(suite().DriveC());
  for (const std::string& p : treeAfter)
    if (!treeBefore.count(p)) left.push_back(p);
  for (const std::string& p : treeBefore)
    if (!treeAfter.count(p)) gone.push_back(p);
  EXPECT_TRUE(left.empty()) << scope.what << " left " << left.size() << " files, the first "
                            << (left.empty() ? "" : left[0]);
  EXPECT_TRUE(gone.empty()) << scope.what << " removed " << (gone.empty() ? "" : gone[0]);
  suite().DeleteRegistryValue(kDesktopKey, "SCRNSAVE.EXE");
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, InstallerTest,
    ::testing::Values(Scope{"for the user", {}, "HKCU", "/CurrentUser"},
                      Scope{"for every user", {"/AllUsers"}, "HKLM", "/AllUsers"}),
    [](const ::testing::TestParamInfo<Scope>& info) {
      return std::string(info.param.root) == "HKLM" ? std::string("EveryUser")
                                                      : std::string("TheUser");
    });

// The zip holds the programs, the licence and the README in one folder.
TEST_F(WineTest, TheZipHoldsTheProgramsInOneFolder) {
  Finished list = suite().RunHost(
      "cmake", {"-E", "tar", "tf", WindowsFile("kelvane-" KELVANE_TEST_VERSION "-windows-x64.zip")});
  ASSERT_TRUE(list.ended && list.code == 0) << list.err;
  for (const char* file : {"kelvane.exe", "kelvane_saver.scr", "LICENSE.txt", "README.txt"})
    EXPECT_NE(list.out.find(std::string("kelvane-" KELVANE_TEST_VERSION "/") + file + "\n"),
              std::string::npos)
        << list.out;
}

}  // namespace
}  // namespace kelvane::test::wine
