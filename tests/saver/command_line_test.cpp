// The screen-saver library's command line: mode letters, separators,
// handles, the host's window from the environment, and the line the program
// prints when a command cannot run.
#include "platform/scrnsave/command_line.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/xvfb.h"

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

// ---- the host's window in XSCREENSAVER_WINDOW ------------------------------------

struct HostCase {
  const char* line;
  const char* variable;  // null: not set
  SaverMode mode;
  std::int64_t handle;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << '"' << c.line << "\" with " << (c.variable ? c.variable : "(unset)");
}

class HostWindowTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostWindowTest, ModeAndHandle) {
  const HostCase& c = GetParam();
  SaverCommand command = ResolveSaverCommand(c.line, c.variable);
  EXPECT_EQ(command.mode, c.mode);
  EXPECT_EQ(command.handle, c.handle);
  EXPECT_EQ(command.source == HandleSource::kEnvironment,
            c.mode == kPreview && ParseSaverCommandLine(c.line).mode != kPreview);
}

constexpr auto kUnowned = SaverMode::kConfigureUnowned;

INSTANTIATE_TEST_SUITE_P(
    Environment, HostWindowTest,
    ::testing::Values(
        // No mode on the line: the variable's window, in hex (as xscreensaver
        // and MATE write it) or decimal.
        HostCase{"saver", "0x400001", kPreview, 4194305},
        HostCase{"saver", "0X2A00007", kPreview, 44040199},
        HostCase{"saver", "4194305", kPreview, 4194305},
        HostCase{"saver //", "0xffffffff", kPreview, 4294967295},
        // Not set, or empty: the unowned configuration, as without a host.
        HostCase{"saver", nullptr, kUnowned, kNoHandle}, HostCase{"saver", "", kUnowned, kNoHandle},
        // A mode on the line wins.
        HostCase{"saver /c", "0x400001", SaverMode::kConfigure, kNoHandle},
        HostCase{"saver /s", "0x400001", kFull, kNoHandle},
        HostCase{"saver /p 12", "0x400001", kPreview, 12},
        HostCase{"saver /x", "0x400001", kBad, kNoHandle},
        // Anything but a whole number is no window id; one past 32 bits is
        // too large, never wrapped.
        HostCase{"saver", "junk", kPreview, kNoHandle},
        HostCase{"saver", "0x", kPreview, kNoHandle},
        HostCase{"saver", "0x40000g", kPreview, kNoHandle},
        HostCase{"saver", "12 ", kPreview, kNoHandle},
        HostCase{"saver", " 12", kPreview, kNoHandle},
        HostCase{"saver", "-12", kPreview, kNoHandle},
        HostCase{"saver", "0x100000000", kPreview, kBadWindowHandle},
        HostCase{"saver", "0x00000000000000000400001", kPreview, 4194305},
        HostCase{"saver", "4294967296", kPreview, kBadWindowHandle}));

// ---- the options screen-saver hosts pass ----------------------------------------

struct OptionCase {
  const char* line;
  const char* variable;  // XSCREENSAVER_WINDOW; null: not set
  SaverMode mode;
  std::int64_t handle;
  HandleSource source;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << '"' << c.line << "\" with " << (c.variable ? c.variable : "(unset)");
}

class HostOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(HostOptionTest, ModeHandleAndWhereTheWindowCameFrom) {
  const OptionCase& c = GetParam();
  SaverCommand command = ResolveSaverCommand(c.line, c.variable);
  EXPECT_EQ(command.mode, c.mode);
  EXPECT_EQ(command.handle, c.handle);
  if (c.mode == kPreview) {
    EXPECT_EQ(command.source, c.source);
  }
}

constexpr auto kFromVariable = HandleSource::kEnvironment;
constexpr auto kFromOption = HandleSource::kWindowIdOption;
constexpr auto kFromLine = HandleSource::kCommandLine;

INSTANTIATE_TEST_SUITE_P(
    Options, HostOptionTest,
    ::testing::Values(
        // -root: the host's window, as with no mode at all; without one, a
        // preview with no window, which fails.
        OptionCase{"saver -root", "0x400001", kPreview, 4194305, kFromVariable},
        OptionCase{"saver --root", "4194305", kPreview, 4194305, kFromVariable},
        OptionCase{"saver   -root  ", "0x400001", kPreview, 4194305, kFromVariable},
        OptionCase{"saver -root", nullptr, kPreview, kNoHandle, kFromVariable},
        OptionCase{"saver -root", "", kPreview, kNoHandle, kFromVariable},
        OptionCase{"saver -root", "junk", kPreview, kNoHandle, kFromVariable},
        // -window-id: its own window, in hexadecimal (as xscreensaver's
        // settings dialog writes it) or decimal; it wins over the variable
        // and over -root, and the last one given counts.
        OptionCase{"saver --window-id 0xA00EE5", "0xA00EE5", kPreview, 0xA00EE5, kFromOption},
        OptionCase{"saver -window-id 4194305", nullptr, kPreview, 4194305, kFromOption},
        OptionCase{"saver --window-id 12", "0x400001", kPreview, 12, kFromOption},
        OptionCase{"saver -window-id 0x400001 -root", "0x500000", kPreview, 4194305, kFromOption},
        OptionCase{"saver -root --window-id 12", "0x500000", kPreview, 12, kFromOption},
        OptionCase{"saver -window-id 12 -window-id 13", nullptr, kPreview, 13, kFromOption},
        OptionCase{"saver --window-id", nullptr, kPreview, kNoHandle, kFromOption},
        OptionCase{"saver --window-id junk", nullptr, kPreview, kNoHandle, kFromOption},
        OptionCase{"saver --window-id -root", nullptr, kPreview, kNoHandle, kFromOption},
        OptionCase{"saver --window-id 0x100000000", nullptr, kPreview, kBadWindowHandle,
                   kFromOption},
        // Anything else among them makes the line invalid.
        OptionCase{"saver -root -fps", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver -root 12", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver --window-id 12 junk", nullptr, kBad, kNoHandle, kFromLine},
        OptionCase{"saver -root /s", nullptr, kBad, kNoHandle, kFromLine},
        // A first word that is none of them keeps the meaning the first
        // letter gives it: no other spelling, case or prefix is an option.
        OptionCase{"saver -rooted", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver -ROOT", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver /root", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver ---root", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver /-/ -root", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver -window 12", "0x400001", kBad, kNoHandle, kFromLine},
        OptionCase{"saver --window-id=12", nullptr, kBad, kNoHandle, kFromLine},
        OptionCase{"saver -s -root", "0x400001", kFull, kNoHandle, kFromLine},
        OptionCase{"saver -p 12 -root", "0x400001", kPreview, 12, kFromLine},
        OptionCase{"saver -c -window-id 12", nullptr, SaverMode::kConfigure, kNoHandle,
                   kFromLine}));

// ---- what the program says when a command cannot run ---------------------------

constexpr char kUsage[] = "; usage: kelvane_saver /s | /p <decimal window id> | /c";

struct FailureCase {
  const char* line;
  const char* variable;
  bool windowMissing;
  std::string said;  // before kUsage
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class FailureLineTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureLineTest, SaysWhatIsWrongAndHowTheProgramIsCalled) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(ExplainFailure(c.line, ResolveSaverCommand(c.line, c.variable), c.windowMissing),
            c.said + kUsage);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FailureLineTest,
    ::testing::Values(
        FailureCase{"kelvane_saver /x", nullptr, false, "kelvane_saver: \"/x\" is not a mode"},
        FailureCase{"kelvane_saver -rooted", nullptr, false,
                    "kelvane_saver: \"-rooted\" is not a mode"},
        // A handle in hexadecimal, as xwininfo prints ids: the decimal it meant.
        FailureCase{"kelvane_saver /p 0x400001", nullptr, false,
                    "kelvane_saver: \"0x400001\" is not a decimal window id (use /p 4194305)"},
        FailureCase{"kelvane_saver -l0X2A00007", nullptr, false,
                    "kelvane_saver: \"0X2A00007\" is not a decimal window id (use /p 44040199)"},
        FailureCase{"kelvane_saver /p 0x", nullptr, false,
                    "kelvane_saver: \"0x\" is not a decimal window id"},
        FailureCase{"kelvane_saver /p", nullptr, false,
                    "kelvane_saver: the preview needs a decimal window id"},
        FailureCase{"kelvane_saver /p:12", nullptr, false,
                    "kelvane_saver: \":12\" is not a decimal window id"},
        FailureCase{"kelvane_saver /p 0", nullptr, false,
                    "kelvane_saver: window id 0 names no window"},
        FailureCase{"kelvane_saver /p 4294967296", nullptr, false,
                    "kelvane_saver: \"4294967296\" is not a window id (more than 32 bits)"},
        FailureCase{"kelvane_saver /p 12", nullptr, true,
                    "kelvane_saver: no window has the id 12 (0xc)"},
        FailureCase{"kelvane_saver /a 5", nullptr, false,
                    "kelvane_saver: changing the screen-saver password (a) is not available on "
                    "this system"},
        FailureCase{"kelvane_saver", "0x400001", true,
                    "kelvane_saver: no window has the id 0x400001, given in XSCREENSAVER_WINDOW"},
        FailureCase{"kelvane_saver", "junk", false,
                    "kelvane_saver: XSCREENSAVER_WINDOW=\"junk\" is not a window id"},
        // The options hosts pass.
        FailureCase{"kelvane_saver -root", nullptr, false,
                    "kelvane_saver: \"-root\" runs in the window a screen-saver host names in "
                    "XSCREENSAVER_WINDOW, which is not set"},
        FailureCase{"kelvane_saver --root", "0x400001", true,
                    "kelvane_saver: no window has the id 0x400001, given in XSCREENSAVER_WINDOW"},
        FailureCase{"kelvane_saver --window-id", nullptr, false,
                    "kelvane_saver: \"--window-id\" needs a window id"},
        FailureCase{"kelvane_saver -window-id 0xA00EE5", nullptr, true,
                    "kelvane_saver: no window has the id 0xa00ee5 (10489573), given to -window-id"},
        FailureCase{"kelvane_saver --window-id 0x", nullptr, false,
                    "kelvane_saver: \"0x\" is not a window id (hexadecimal 0x... or decimal)"},
        FailureCase{"kelvane_saver --window-id 0x000", nullptr, false,
                    "kelvane_saver: window id 0 names no window"},
        FailureCase{"kelvane_saver --window-id 4294967296", nullptr, false,
                    "kelvane_saver: \"4294967296\" is not a window id (more than 32 bits)"},
        FailureCase{"kelvane_saver -root -fps", "0x400001", false,
                    "kelvane_saver: \"-fps\" is not understood after \"-root\""},
        // The program's own name, without its folder, quoted or not.
        FailureCase{"/usr/libexec/xscreensaver/kelvane_saver /x", nullptr, false,
                    "kelvane_saver: \"/x\" is not a mode"},
        FailureCase{"\"/opt/my savers/kelvane_saver\" /x", nullptr, false,
                    "kelvane_saver: \"/x\" is not a mode"},
        // One line whatever the bytes: controls and non-ASCII escaped, a long
        // word cut short.
        FailureCase{"kelvane_saver /\n\x82\x93", nullptr, false,
                    "kelvane_saver: \"/\\x0a\\x82\\x93\" is not a mode"},
        FailureCase{"kelvane_saver /p 99999999999999999999999999999999999999999999", nullptr, false,
                    "kelvane_saver: \"9999999999999999999999999999999999999999...\" is not a "
                    "window id (more than 32 bits)"}));

// ---- the program itself ----------------------------------------------------------

using namespace std::chrono_literals;
using test::ChildProcess;
using test::SpawnOptions;

class SaverProgramTest : public test::XvfbTest {
 protected:
  // Runs the saver to its end; its status and standard error.
  std::pair<int, std::string> RunToEnd(const std::vector<std::string>& args,
                                       SpawnOptions options = {}) {
    options.unset.push_back(kHostWindowVariable);
    ChildProcess saver = Run("kelvane_saver", args, options);
    EXPECT_TRUE(saver.Wait(3s)) << "still running";
    return {saver.exitCode(), saver.Stderr()};
  }
};

TEST_F(SaverProgramTest, EveryExitWithMinusOneSaysWhyInOneLine) {
  const std::vector<std::vector<std::string>> failing = {
      {"/x"}, {"/p"}, {"/p", "0x400001"}, {"/p", "4194305"}, {"/a"}, {"-p", "99999999999"},
      {"-root"}, {"--window-id"}, {"--window-id", "0x7fffffff"}, {"-root", "-fps"}};
  for (const auto& args : failing) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto [status, err] = RunToEnd(args);
    EXPECT_EQ(status, 255);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.rfind(std::string("kelvane_saver: "), 0), 0u) << err;
    EXPECT_NE(err.find(std::string(kUsage) + "\n"), std::string::npos) << err;
  }
  EXPECT_NE(RunToEnd({"/p", "0x400001"}).second.find("use /p 4194305"), std::string::npos);
  // The modes that succeed say nothing.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"/c"}}) {
    auto [status, err] = RunToEnd(args);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
  }
}

TEST_F(SaverProgramTest, TheHostsWindowInTheEnvironmentOrAnOptionRunsThePreviewThere) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = WhitePixel(x(), DefaultScreen(x()));
  Window host = XCreateWindow(x(), DefaultRootWindow(x()), 20, 20, 320, 240, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWBackPixel, &attrs);
  XMapWindow(x(), host);
  XSync(x(), False);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lX", host);
  const std::string decimal = std::to_string(host);
  struct Way {
    std::vector<std::string> args;
    const char* variable;  // null: not set
  };
  const Way ways[] = {
      {{}, hex},                            // xscreensaver, MATE's screen saver
      {{}, decimal.c_str()},
      {{"-root"}, decimal.c_str()},         // xsecurelock
      {{"--window-id", hex}, hex},          // xscreensaver's settings dialog
      {{"-window-id", decimal}, nullptr},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(::testing::PrintToString(way.args) + " with " +
                 (way.variable ? way.variable : "(unset)"));
    SpawnOptions options;
    if (way.variable)
      options.env = {{kHostWindowVariable, way.variable}};
    else
      options.unset = {kHostWindowVariable};
    ChildProcess saver = Run("kelvane_saver", way.args, options);
    Window child = 0;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          Window root, parent, *children = nullptr;
          unsigned count = 0;
          if (XQueryTree(x(), host, &root, &parent, &children, &count) && count > 0)
            child = children[0];
          if (children) XFree(children);
          return child != 0 && test::WmClass(x(), child).second == "WindowsScreenSaverClass";
        },
        5s))
        << "no saver window inside the host: " << saver.Describe() << "\n" << saver.Stderr();
    // The dial's red inside the host.
    EXPECT_TRUE(test::WaitUntil([&] { return test::Capture(x(), host).CountColour(0xFF0000) > 0; },
                                3s));
    EXPECT_FALSE(saver.Exited()) << saver.Describe() << "\n" << saver.Stderr();
    EXPECT_EQ(saver.Stderr(), "");
    saver.Kill();
    XSync(x(), False);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          Window root, parent, *children = nullptr;
          unsigned count = 0;
          XQueryTree(x(), host, &root, &parent, &children, &count);
          if (children) XFree(children);
          return count == 0;
        },
        3s));
  }
  // A variable that names no window fails as a bad handle would.
  SpawnOptions gone;
  gone.env = {{kHostWindowVariable, "0x7fffffff"}};
  ChildProcess saver = Run("kelvane_saver", {}, gone);
  ASSERT_TRUE(saver.Wait(3s));
  EXPECT_EQ(saver.exitCode(), 255);
  EXPECT_NE(saver.Stderr().find("given in XSCREENSAVER_WINDOW"), std::string::npos)
      << saver.Stderr();
}

}  // namespace
}  // namespace kelvane::scrnsave
