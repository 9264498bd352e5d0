// The screen-saver library's command line: mode letters, separators, handles.
#include "platform/scrnsave/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane::scrnsave {
namespace {

struct Case {
  const char* line;  // the whole process command line
  SaverMode mode;
  std::int64_t handle;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class SaverCommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(SaverCommandLineTest, ModeAndHandle) {
  const Case& c = GetParam();
  SaverCommand command = ParseSaverCommandLine(c.line);
  EXPECT_EQ(command.mode, c.mode);
  EXPECT_EQ(command.handle, c.handle);
}

constexpr auto kFull = SaverMode::kFullScreen;
constexpr auto kPreview = SaverMode::kPreview;
constexpr auto kBad = SaverMode::kInvalid;
constexpr std::int64_t kNoHandle = 0;

INSTANTIATE_TEST_SUITE_P(
    Modes, SaverCommandLineTest,
    ::testing::Values(
        // Only the first letter decides, in either case, after any run of
        // spaces, hyphens and slashes.
        Case{"saver s", kFull, kNoHandle}, Case{"saver /s", kFull, kNoHandle},
        Case{"saver -S", kFull, kNoHandle}, Case{"saver /-/ -s", kFull, kNoHandle},
        Case{"saver screen", kFull, kNoHandle}, Case{"saver /Sx 12", kFull, kNoHandle},
        Case{"saver", SaverMode::kConfigureUnowned, kNoHandle},
        Case{"saver   ", SaverMode::kConfigureUnowned, kNoHandle},
        Case{"saver //", SaverMode::kConfigureUnowned, kNoHandle},
        Case{"saver /c", SaverMode::kConfigure, kNoHandle},
        Case{"saver /c:1234", SaverMode::kConfigure, kNoHandle},
        Case{"saver /a 77", SaverMode::kChangePassword, 77},
        Case{"saver /A", SaverMode::kChangePassword, kNoHandle},
        Case{"saver /x", kBad, kNoHandle}, Case{"saver /1", kBad, kNoHandle},
        Case{"saver :s", kBad, kNoHandle},
        // Only spaces are separators ahead of the letter, not tabs.
        Case{"saver -\ts", kBad, kNoHandle},
        // Code page 932 bytes are not letters (0x82 0x93 is a full-width 's').
        Case{"saver /\x82\x93", kBad, kNoHandle}, Case{"saver \xff", kBad, kNoHandle}));

INSTANTIATE_TEST_SUITE_P(
    ProgramName, SaverCommandLineTest,
    ::testing::Values(
        // A quoted program name may hold blanks and letters that are modes.
        Case{"\"my saver\" /s", kFull, kNoHandle},
        Case{"\"/p 5\"", SaverMode::kConfigureUnowned, kNoHandle},
        Case{"\"my saver\"/s", kFull, kNoHandle},
        Case{"saver\t\t/s", kFull, kNoHandle},
        Case{"\"unterminated /s", SaverMode::kConfigureUnowned, kNoHandle},
        Case{"", SaverMode::kConfigureUnowned, kNoHandle}));

INSTANTIATE_TEST_SUITE_P(
    PreviewHandle, SaverCommandLineTest,
    ::testing::Values(
        Case{"saver /p 4194305", kPreview, 4194305}, Case{"saver /P 12", kPreview, 12},
        Case{"saver /l 12", kPreview, 12}, Case{"saver -p12", kPreview, 12},
        Case{"saver /p    12", kPreview, 12}, Case{"saver /p 12abc", kPreview, 12},
        Case{"saver /p 12 34", kPreview, 12}, Case{"saver /p 0", kPreview, 0},
        Case{"saver /p 0007", kPreview, 7},
        // The digits must follow the letter or spaces.
        Case{"saver /p:12", kPreview, kNoHandle}, Case{"saver /p\t12", kPreview, kNoHandle},
        Case{"saver /p -12", kPreview, kNoHandle}, Case{"saver /p", kPreview, kNoHandle},
        // The largest window id, and one past it.
        Case{"saver /p 4294967295", kPreview, 4294967295},
        Case{"saver /p 4294967296", kPreview, kBadWindowHandle},
        // Long enough to wrap any integer type: 2^64 + 5 and far beyond.
        Case{"saver /p 18446744073709551621", kPreview, kBadWindowHandle},
        Case{"saver /p 99999999999999999999999999999999999999999999", kPreview,
             kBadWindowHandle},
        // Leading zeros do not make a value too large.
        Case{"saver /p 000000000000000000000000000042", kPreview, 42}));

TEST(SaverArguments, ParseTheLineAfterTheProgramName) {
  EXPECT_EQ(ParseSaverArguments("/p 9").handle, 9);
  EXPECT_EQ(ParseSaverArguments("").mode, SaverMode::kConfigureUnowned);
  EXPECT_EQ(ParseSaverArguments(nullptr).mode, SaverMode::kConfigureUnowned);
  EXPECT_EQ(ParseSaverCommandLine(nullptr).mode, SaverMode::kConfigureUnowned);
}

TEST(SaverArguments, ReadsNothingPastTheTerminator) {
  // A line that ends right after the letter or inside the handle: the parser
  // must stop at the NUL (ASan catches a read past the heap block).
  for (const char* text : {"x /p", "x /p 1", "x /p  ", "x \"", "x /", "x"}) {
    std::string line(text);
    auto* heap = new char[line.size() + 1];
    line.copy(heap, line.size());
    heap[line.size()] = '\0';
    ParseSaverCommandLine(heap);
    delete[] heap;
  }
}

}  // namespace
}  // namespace kelvane::scrnsave
