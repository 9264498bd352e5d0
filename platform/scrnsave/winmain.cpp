// The screen-saver library's program entry: the mode from the command line,
// then the saver window and its message loop.
#include <errno.h>

#include <cstdint>
#include <cstdio>

#include "platform/scrnsave.h"
#include "platform/scrnsave/command_line.h"
#include "platform/scrnsave/saver_window.h"
#include "platform/user_debug.h"

namespace kelvane::scrnsave {

namespace {

constexpr int kExitBad = -1;

bool IsWindows95Family() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

int RunMessageLoop() {
  MSG msg{};
  BOOL got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (got < 0) return kExitBad;
  return static_cast<int>(msg.wParam);
}

int RunFullScreen(HINSTANCE instance) {
  // One full-screen saver at a time, on the whole display.
  if (HWND running = FindWindowA(kSaverClassName, kFullScreenTitle)) {
    SetForegroundWindow(running);
    return 0;
  }
  if (!RegisterSaverClass(instance)) return kExitBad;
  // The primary monitor's corner: (0, 0) unless monitors stand side by side.
  RECT primary{0, 0, 0, 0};
  kelvane::user::GetPrimaryMonitorRect(&primary);
  HWND hwnd = CreateWindowExA(
      WS_EX_TOPMOST, kSaverClassName, kFullScreenTitle,
      WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, primary.left,
      primary.top, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
      nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "%s: cannot create the saver's window\n", program_invocation_short_name);
    return 1;
  }
  SetForegroundWindow(hwnd);
  return RunMessageLoop();
}

int RunPreview(HINSTANCE instance, std::int64_t handle) {
  if (handle <= 0) return kExitBad;
  HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
  RECT client;
  if (!IsWindow(parent) || !GetClientRect(parent, &client)) return kExitBad;

  SaverWindowState& state = WindowState();
  state.preview = true;
  state.parent = parent;
  fChildPreview = TRUE;
  if (!RegisterSaverClass(instance)) return kExitBad;
  HWND hwnd = CreateWindowExA(0, kSaverClassName, kPreviewTitle,
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              client.right - client.left,
                              client.bottom - client.top, parent, nullptr,
                              instance, nullptr);
  // The host window may have gone in the meantime.
  if (!hwnd) return kExitBad;
  return RunMessageLoop();
}

}  // namespace

int RunScreenSaver(HINSTANCE instance, const char* commandLine) {
  hMainInstance = instance;
  WindowState().windows95Family = IsWindows95Family();
  SaverCommand command = ParseSaverCommandLine(commandLine);
  switch (command.mode) {
    case SaverMode::kFullScreen:
      return RunFullScreen(instance);
    case SaverMode::kPreview:
      return RunPreview(instance, command.handle);
    case SaverMode::kConfigure:
    case SaverMode::kConfigureUnowned:
      // The configuration dialog is shown only when the program registers
      // its classes; this layer has no dialog manager to show one with.
      RegisterDialogClasses(instance);
      return 0;
    case SaverMode::kChangePassword:
      // The password-change dialog is the Windows 95 family's own; this
      // platform has none, so the mode fails as on every other system.
      return kExitBad;
    case SaverMode::kInvalid:
      break;
  }
  return kExitBad;
}

}  // namespace kelvane::scrnsave

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
  return kelvane::scrnsave::RunScreenSaver(hInstance, GetCommandLineA());
}
