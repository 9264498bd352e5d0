// The Windows programs as files: what they import, what their resources say,
// and the Windows side's own unit tests (platform/windows, run under Wine).
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/wine/wine_suite.h"

namespace kelvane::test::wine {
namespace {

using namespace std::chrono_literals;

// The DLLs every 64-bit Windows has: the programs need nothing else (the C
// and C++ runtimes are linked in).
const std::set<std::string> kSystemDlls = {"GDI32.dll", "USER32.dll", "KERNEL32.dll",
                                           "IMM32.dll", "msvcrt.dll"};

TEST_F(WineTest, TheProgramsImportOnlySystemDlls) {
  for (const char* program : {"kelvane.exe", "kelvane_saver.scr"}) {
    Finished dump = suite().RunHost("x86_64-w64-mingw32-objdump", {"-p", WindowsFile(program)});
    ASSERT_TRUE(dump.ended && dump.code == 0) << program << ": " << dump.err;
    std::set<std::string> dlls;
    std::stringstream lines(dump.out);
    for (std::string line; std::getline(lines, line);) {
      std::size_t at = line.find("DLL Name: ");
      if (at != std::string::npos) dlls.insert(line.substr(at + 10));
    }
    EXPECT_FALSE(dlls.empty()) << program;
    for (const std::string& dll : dlls)
      EXPECT_TRUE(kSystemDlls.count(dll)) << program << " imports " << dll;
  }
}

// As the system reads them: the saver's name for the Screen Saver Settings
// (string 1), the version of project(VERSION), the icon in every size, the
// manifest's awareness of each monitor's dpi.
TEST_F(WineTest, TheResourcesSayWhatWindowsReads) {
  struct Case {
    const char* program;
    const char* description;
  };
  for (const Case& c : {Case{"kelvane.exe", ""}, Case{"kelvane_saver.scr", "Kelvane"}}) {
    std::string answer = suite().Helper({"resources", DosPath(WindowsFile(c.program))});
    EXPECT_NE(answer.find(std::string("description\t") + c.description + "\n"), std::string::npos)
        << c.program << ":\n" << answer;
    EXPECT_NE(answer.find("version\t" KELVANE_TEST_VERSION ".0\n"), std::string::npos)
        << c.program << ":\n" << answer;
    EXPECT_NE(answer.find("product\tKelvane\n"), std::string::npos) << c.program;
    EXPECT_NE(answer.find("icons\t16 24 32 48 256\n"), std::string::npos)
        << c.program << ":\n" << answer;
    EXPECT_NE(answer.find("dpi\tPerMonitorV2, PerMonitor\n"), std::string::npos)
        << c.program << ":\n" << answer;
  }
}

TEST_F(WineTest, ThePlatformLayersOwnTestsPassUnderWine) {
  for (const char* locale : {kEnglish, kJapanese}) {
    Finished run = suite().Run(WindowsTestProgram("test_windows_platform.exe"), {}, 120s, locale);
    EXPECT_TRUE(run.ended && run.code == 0) << locale << ":\n" << run.out << run.err;
  }
}

}  // namespace
}  // namespace kelvane::test::wine
