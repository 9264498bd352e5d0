// The Windows build's drawing calls are the Linux build's: frames drawn by the
// same scene code on Windows (kelvane_trace, which records the calls as they
// reach gdi32.dll) against kelvane_snapshot --trace, for a table of frames.
//
// The one difference is the caption, which Windows gets as Unicode text
// (platform/cp932.h): the Linux trace's "TextOutA x y <code page 932 bytes>"
// is, on Windows, the caption's face selected, "TextOutW x y <the same text
// in UTF-16>" and the DC's own font selected again.
#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <sstream>

#include "tests/support/artifacts.h"
#include "tests/wine/wine_suite.h"

namespace kelvane::test::wine {
namespace {

using namespace std::chrono_literals;

struct Frame {
  const char* variant;
  const char* size;
  const char* screen;
  const char* time;
  int ticks;
  int factor;
};

// Sizes from one pixel to 3840 x 2160 (a dial too small to have a radius,
// the preview pane, odd sides, a client area larger than the screen and one
// smaller), both programs, times across years and days, tick counts within a
// second and beyond, both engine-size factors.
const Frame kFrames[] = {
    {"window", "1x1", "1x1", "2006-03-04T10:08:30", 0, 3},
    {"saver", "1x1", "1024x768", "2000-01-01T00:00:00", 5, 7},
    {"window", "19x19", "19x19", "1999-12-31T23:59:59", 9, 3},
    {"saver", "20x20", "20x20", "2024-02-29T12:34:56", 1, 3},
    {"window", "100x80", "100x80", "1970-01-01T00:00:00", 3, 7},
    {"saver", "152x112", "1024x768", "2006-03-04T10:08:30", 2, 7},
    {"saver", "152x112", "1024x768", "2026-12-18T20:45:09", 8, 3},
    {"window", "320x240", "320x240", "2038-01-19T03:14:07", 4, 3},
    {"window", "640x480", "1280x1024", "2006-03-04T10:08:00", 0, 3},
    {"saver", "640x480", "640x480", "2006-03-04T10:08:59", 9, 3},
    {"window", "800x600", "800x600", "2006-03-04T10:08:30", 3, 3},
    {"saver", "800x600", "800x600", "2006-03-04T10:08:30", 3, 3},
    {"window", "800x600", "800x600", "2019-07-07T07:07:07", 25, 3},
    {"saver", "800x600", "800x600", "2019-07-07T07:07:07", 25, 7},
    {"window", "801x601", "1024x768", "2001-09-09T01:46:40", 6, 3},
    {"saver", "1024x768", "1024x768", "2012-12-12T12:12:12", 10, 3},
    {"window", "1280x1024", "1280x1024", "2050-06-30T18:00:01", 7, 3},
    {"saver", "1920x1080", "1024x768", "2006-03-04T10:08:30", 0, 3},
    {"window", "1920x1080", "1920x1080", "2099-12-31T23:59:58", 9, 7},
    {"saver", "2560x1440", "2560x1440", "2016-02-29T00:00:59", 2, 3},
    {"window", "3000x200", "3000x200", "2006-03-04T10:08:31", 1, 3},
    {"saver", "200x3000", "200x3000", "2006-03-04T10:08:32", 4, 3},
    {"window", "3840x2160", "3840x2160", "2030-01-01T11:11:11", 5, 3},
    {"saver", "3840x2160", "3840x2160", "2030-01-01T11:11:11", 5, 3},
};

// The caption's bytes (hex, code page 932) as UTF-16 code units, four hex
// digits each; glibc's converter is the reference.
std::string Utf16Hex(const std::string& cp932Hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < cp932Hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(cp932Hex.substr(i, 2), nullptr, 16)));
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  std::string out(bytes.size() * 4 + 8, '\0');
  char* in = bytes.data();
  char* o = out.data();
  std::size_t inLeft = bytes.size(), outLeft = out.size();
  std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "?";
  out.resize(out.size() - outLeft);
  std::string hex;
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    unsigned unit = static_cast<unsigned char>(out[i]) | static_cast<unsigned char>(out[i + 1]) << 8;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", unit);
    hex += buf;
  }
  return hex;
}

// What Windows is to receive for the Linux trace: its lines, with the
// caption as the Unicode call between the font's selections ("{face}" stands
// for any face name).
std::vector<std::string> ExpectedOnWindows(const std::string& linuxTrace) {
  std::vector<std::string> lines;
  std::stringstream in(linuxTrace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("TextOutA ", 0) == 0) {
      std::stringstream parts(line.substr(9));
      std::string x, y, hex;
      parts >> x >> y >> hex;
      lines.push_back("SelectObject font {face} -16");
      lines.push_back("TextOutW " + x + " " + y + " " + Utf16Hex(hex));
      lines.push_back("SelectObject font SYSTEM_FONT");
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

bool Matches(const std::string& pattern, const std::string& line) {
  std::size_t at = pattern.find("{face}");
  if (at == std::string::npos) return pattern == line;
  std::string before = pattern.substr(0, at), after = pattern.substr(at + 6);
  return line.size() > before.size() + after.size() && line.rfind(before, 0) == 0 &&
         line.compare(line.size() - after.size(), after.size(), after) == 0;
}

// The recorder's output split into its cases.
std::vector<std::vector<std::string>> Cases(const std::string& out) {
  std::vector<std::vector<std::string>> cases;
  std::stringstream in(out);
  std::vector<std::string>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("case ", 0) == 0) {
      cases.emplace_back();
      current = &cases.back();
    } else if (line == "end") {
      current = nullptr;
    } else if (current) {
      current->push_back(line);
    }
  }
  return cases;
}

TEST_F(WineTest, TheWindowsDrawingCallsAreTheLinuxTraceForEveryFrame) {
  const std::string casesFile = ArtifactDir() + "/frames.txt";
  {
    std::ofstream cases(casesFile);
    for (const Frame& f : kFrames)
      cases << f.variant << ' ' << f.size << ' ' << f.screen << ' ' << f.time << ' ' << f.ticks
            << ' ' << f.factor << '\n';
  }
  Finished recorded =
      suite().Run(WindowsTestProgram("kelvane_trace.exe"), {DosPath(casesFile)}, 240s);
  ASSERT_TRUE(recorded.ended && recorded.code == 0) << recorded.err;
  std::vector<std::vector<std::string>> windows = Cases(recorded.out);
  ASSERT_EQ(windows.size(), std::size(kFrames));

  std::size_t lines = 0;
  for (std::size_t i = 0; i < std::size(kFrames); ++i) {
    const Frame& f = kFrames[i];
    const std::string what = std::string(f.variant) + " " + f.size + " on " + f.screen + " at " +
                             f.time + ", " + std::to_string(f.ticks) + " ticks, factor " +
                             std::to_string(f.factor);
    SpawnOptions options;
    options.env = {{"TZ", "UTC"}};
    ChildProcess snapshot = ChildProcess::Spawn(
        BuiltProgram("kelvane_snapshot"),
        {"--variant", f.variant, "--size", f.size, "--screen", f.screen, "--time", f.time,
         "--ticks", std::to_string(f.ticks), "--factor", std::to_string(f.factor), "--trace", "-"},
        options);
    ASSERT_TRUE(snapshot.Wait(60s) && snapshot.exitCode() == 0) << what << snapshot.Stderr();
    std::vector<std::string> expected = ExpectedOnWindows(snapshot.Stdout());
    const std::vector<std::string>& got = windows[i];
    std::size_t n = std::min(expected.size(), got.size());
    std::size_t differ = n;
    for (std::size_t k = 0; k < n && differ == n; ++k)
      if (!Matches(expected[k], got[k])) differ = k;
    if (differ != n || expected.size() != got.size()) {
      std::string onLinux, win;
      for (const auto& l : expected) onLinux += l + "\n";
      for (const auto& l : got) win += l + "\n";
      ADD_FAILURE() << what << ": the calls differ at line " << differ + 1 << ": expected \""
                    << (differ < expected.size() ? expected[differ] : "(end)") << "\", Windows \""
                    << (differ < got.size() ? got[differ] : "(end)") << "\" ("
                    << expected.size() << " and " << got.size() << " lines); traces in "
                    << WriteArtifactText("frame" + std::to_string(i) + "-expected.trace", onLinux)
                    << " and "
                    << WriteArtifactText("frame" + std::to_string(i) + "-windows.trace", win);
    }
    lines += got.size();
  }
  RecordProperty("lines", static_cast<int>(lines));
}

// The caption is 16 pixels high at 96 dpi and follows the system's dpi, as
// the Linux build follows Xft.dpi: at 144 dpi (150 %) it is 24 pixels high;
// the lines stay one pixel wide.
TEST_F(WineTest, TheCaptionFollowsTheSystemsDpi) {
  const char* desktop = "HKCU\\Control Panel\\Desktop";
  Finished set = suite().Run(
      "reg", {"add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"}, 20s);
  ASSERT_TRUE(set.ended && set.code == 0) << set.err;
  const std::string casesFile = ArtifactDir() + "/frame.txt";
  std::ofstream(casesFile) << "window 800x600 800x600 2006-03-04T10:08:30 3 3\n";
  Finished recorded =
      suite().Run(WindowsTestProgram("kelvane_trace.exe"), {DosPath(casesFile)}, 60s);
  suite().Run("reg", {"delete", desktop, "/v", "LogPixels", "/f"}, 20s);
  ASSERT_TRUE(recorded.ended && recorded.code == 0) << recorded.err;
  std::vector<std::vector<std::string>> cases = Cases(recorded.out);
  ASSERT_EQ(cases.size(), 1u);
  int fonts = 0;
  for (const std::string& line : cases[0]) {
    if (line.rfind("SelectObject font ", 0) != 0 || line == "SelectObject font SYSTEM_FONT")
      continue;
    ++fonts;
    EXPECT_TRUE(Matches("SelectObject font {face} -24", line)) << line;
  }
  EXPECT_EQ(fonts, 1);
}

}  // namespace
}  // namespace kelvane::test::wine
