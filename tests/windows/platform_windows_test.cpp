// The Windows side of the platform layer (platform/windows/), in one process
// under the system's own GDI and USER.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "platform/program_name.h"
#include "platform/win32.h"
#include "platform/win32_extras.h"
#include "front_end/front_end.h"

namespace {

// "ケルベーン" in code page 932 and in UTF-16.
constexpr char kTitle932[] = "\x83\x50\x83\x8b\x83\x78\x81\x5b\x83\x93";
constexpr wchar_t kTitle[] = L"\u30b1\u30eb\u30d9\u30fc\u30f3";
// The caption of 4 March 2006, "2006年3月 4日".
constexpr char kCaption932[] = "2006\x94\x4e" "3\x8c\x8e" " 4\x93\xfa";
constexpr wchar_t kCaption[] = L"2006\u5e743\u6708 4\u65e5";

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// An ANSI window class of this program's, as the programs register theirs.
const char* PlainClass() {
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KelvanePlatformTest";
    RegisterClassA(&wc);
    return "KelvanePlatformTest";
  }();
  return name;
}

void PumpFor(DWORD ms) {
  DWORD until = GetTickCount() + ms;
  MSG msg;
  while (static_cast<LONG>(until - GetTickCount()) > 0) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// A 32-bit top-down DIB section in a memory DC, filled with `rgb`.
struct Canvas {
  Canvas(int w, int h, COLORREF fill) : w(w), h(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    first = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    SelectObject(dc, first);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  std::uint32_t At(int x, int y) const {
    GdiFlush();
    return static_cast<const std::uint32_t*>(bits)[y * w + x] & 0xFFFFFF;
  }
  std::vector<std::uint32_t> Pixels() const {
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    return std::vector<std::uint32_t>(p, p + w * h);
  }
  int w, h;
  void* bits = nullptr;
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ first;
};

// --- texts of code page 932 ----------------------------------------------------

// The caption in code page 932 draws what TextOutW draws of its Unicode text
// in the same face: the right characters, whatever the system's ANSI code
// page; a white box with black glyphs at the corner given, the DC's own font
// selected again afterwards.
TEST(Cp932Text, TheCaptionIsDrawnAsItsUnicodeText) {
  Canvas drawn(160, 40, RGB(0, 0, 0));
  HGDIOBJ font = GetCurrentObject(drawn.dc, OBJ_FONT);
  ASSERT_TRUE(kelvane::TextOutCp932(drawn.dc, 7, 5, kCaption932, sizeof kCaption932 - 1));
  EXPECT_EQ(GetCurrentObject(drawn.dc, OBJ_FONT), font);

  // The face it drew in, found by drawing the Unicode text in each Japanese
  // face of the system until one gives the same pixels.
  std::vector<std::wstring> faces;
  LOGFONTW wanted{};
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  EnumFontFamiliesExW(
      drawn.dc, &wanted,
      [](const LOGFONTW* f, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
        if (f->lfFaceName[0] != L'@')
          reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(f->lfFaceName);
        return 1;
      },
      reinterpret_cast<LPARAM>(&faces), 0);
  ASSERT_FALSE(faces.empty()) << "the system has no Japanese face";
  bool matched = false;
  for (const std::wstring& face : faces) {
    Canvas expected(160, 40, RGB(0, 0, 0));
    HFONT f = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN,
                          face.c_str());
    HGDIOBJ old = SelectObject(expected.dc, f);
    TextOutW(expected.dc, 7, 5, kCaption, lstrlenW(kCaption));
    SelectObject(expected.dc, old);
    DeleteObject(f);
    matched = matched || drawn.Pixels() == expected.Pixels();
  }
  EXPECT_TRUE(matched) << "the caption is not its Unicode text in any Japanese face";

  // Opaque white from the corner, glyphs in black, nothing but the two.
  EXPECT_EQ(drawn.At(7, 5), 0xFFFFFFu);
  EXPECT_EQ(drawn.At(6, 5), 0u);
  EXPECT_EQ(drawn.At(7, 4), 0u);
  int black = 0, white = 0;
  for (std::uint32_t p : drawn.Pixels()) {
    black += p == 0;
    white += p == 0xFFFFFF;
  }
  EXPECT_EQ(black + white, 160 * 40);
  EXPECT_GT(white, 100 * 14);  // a box of about 104 x 17 pixels
}

TEST(Cp932Text, TheWindowTitleIsTheUnicodeText) {
  HWND hwnd = kelvane::CreateWindowExCp932(0, PlainClass(), kTitle932, WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The window's own text, as the system keeps it (GetWindowTextW would ask
  // the ANSI window itself, which answers in the ANSI code page).
  wchar_t title[32] = L"";
  InternalGetWindowText(hwnd, title, 32);
  EXPECT_STREQ(title, kTitle);
  DestroyWindow(hwnd);

  // A title of ASCII stays as it is.
  hwnd = kelvane::CreateWindowExCp932(0, PlainClass(), "Screen Saver", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  InternalGetWindowText(hwnd, title, 32);
  EXPECT_STREQ(title, L"Screen Saver");
  DestroyWindow(hwnd);
}

// The timer-failure box: its text and caption read right, with the warning
// icon; the box is read and closed from another thread, as a user would.
TEST(Cp932Text, TheMessageBoxShowsTheUnicodeTexts) {
  std::atomic<bool> done{false};
  std::wstring caption, text;
  bool hasIcon = false;
  const DWORD self = GetCurrentProcessId();
  std::thread reader([&] {
    for (int i = 0; i < 500 && !done; ++i) {
      HWND box = nullptr;
      while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(box, &pid);
        if (pid == self) break;
      }
      if (box != nullptr) {
        wchar_t buf[128] = L"";
        GetWindowTextW(box, buf, 128);
        caption = buf;
        GetDlgItemTextW(box, 0xFFFF, buf, 128);
        text = buf;
        // The warning icon, in one of the box's static controls.
        HICON warning = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WARNING));
        for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
          hasIcon = hasIcon || reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0)) == warning;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
      }
      Sleep(20);
    }
  });
  int answer = kelvane::MessageBoxCp932(nullptr, kelvane::kTimerFailedText,
                               kelvane::kTimerFailedCaption, MB_ICONWARNING | MB_OK);
  done = true;
  reader.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(caption, L"\u5931\u6557");                                     // 失敗
  EXPECT_EQ(text, L"\u30bf\u30a4\u30de\u30fc\u5931\u6557\uff01");          // タイマー失敗！
  EXPECT_TRUE(hasIcon);
}

// --- the rest beyond Win32 -------------------------------------------------------

TEST(WindowsPlatform, TheProgramNameIsTheFilesBaseName) {
  EXPECT_STREQ(kelvane::ProgramName(), "test_windows_platform.exe");
}

TEST(WindowsPlatform, MonitorsComePrimaryFirstAndTheFirstIsTheScreen) {
  std::vector<RECT> monitors = kelvane::user::GetMonitorRects();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors[0].left, 0);
  EXPECT_EQ(monitors[0].top, 0);
  EXPECT_EQ(monitors[0].right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(monitors[0].bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(static_cast<int>(monitors.size()), GetSystemMetrics(SM_CMONITORS));
  RECT primary{};
  EXPECT_TRUE(kelvane::user::GetPrimaryMonitorRect(&primary));
  EXPECT_TRUE(EqualRect(&primary, &monitors[0]));
}

// One holder of a name in the session: a claim another made fails, a claim
// of a free name holds it (others then find it taken) and holds it again.
TEST(WindowsPlatform, TheSingleInstanceClaimIsANamedMutexOfTheSession) {
  HANDLE other = CreateMutexA(nullptr, FALSE, "Local\\KELVANE_TEST_HELD");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(kelvane::user::ClaimScreenSelection("KELVANE_TEST_HELD"));
  CloseHandle(other);

  EXPECT_TRUE(kelvane::user::ClaimScreenSelection("KELVANE_TEST_FREE"));
  HANDLE probe = CreateMutexA(nullptr, FALSE, "Local\\KELVANE_TEST_FREE");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(probe);
  EXPECT_TRUE(kelvane::user::ClaimScreenSelection("KELVANE_TEST_FREE"));
}

// While the system says the display is off, the window's timer messages do
// not reach its procedure; once on, they do again.
int g_ticks = 0;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    ++g_ticks;
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void SayDisplay(HWND hwnd, DWORD state) {
  // GUID_CONSOLE_DISPLAY_STATE with its DWORD.
  struct {
    POWERBROADCAST_SETTING setting;
    DWORD rest;
  } message{};
  message.setting.PowerSetting = {0x6fe69556, 0x704a, 0x47a0,
                                  {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
  message.setting.DataLength = sizeof(DWORD);
  CopyMemory(message.setting.Data, &state, sizeof state);
  SendMessageA(hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
               reinterpret_cast<LPARAM>(&message.setting));
}

TEST(WindowsPlatform, TicksAreDroppedWhileTheDisplayIsOff) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KelvaneTicks";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND hwnd = CreateWindowExA(0, "KelvaneTicks", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  kelvane::user::DropTicksWhileDisplayAsleep(hwnd);
  SetTimer(hwnd, 1, 10, nullptr);
  PumpFor(100);
  EXPECT_GT(g_ticks, 0);
  SayDisplay(hwnd, 0);  // off
  g_ticks = 0;
  PumpFor(150);
  EXPECT_EQ(g_ticks, 0);
  SayDisplay(hwnd, 2);  // dimmed: still shown
  PumpFor(100);
  EXPECT_GT(g_ticks, 0);
  SayDisplay(hwnd, 0);
  SayDisplay(hwnd, 1);  // on again
  g_ticks = 0;
  PumpFor(100);
  EXPECT_GT(g_ticks, 0);
  DestroyWindow(hwnd);
}

// The program's icon (this test carries the icon resource as the programs
// do): every top-level window gets it, child windows do not.
TEST(WindowsPlatform, TopLevelWindowsCarryTheProgramsIcon) {
  kelvane::user::SetProgramIcon(nullptr, {});
  HWND top = CreateWindowExA(0, PlainClass(), "top", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND child = CreateWindowExA(0, PlainClass(), "child", WS_CHILD, 0, 0, 10, 10, top, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  PumpFor(50);
  EXPECT_NE(SendMessageA(top, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageA(top, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageA(child, WM_GETICON, ICON_BIG, 0), 0);
  DestroyWindow(top);
}

}  // namespace
