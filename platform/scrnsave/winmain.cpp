// The screen-saver library's program entry: the mode from the command line,
// then the saver window and its message loop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/program_name.h"
#include "platform/scrnsave.h"
#include "platform/scrnsave/command_line.h"
#include "platform/scrnsave/saver_window.h"
#include "platform/win32_extras.h"

namespace kelvane::scrnsave {

namespace {

constexpr int kExitBad = -1;

// The selection the running full-screen saver holds, one per screen.
constexpr char kSaverSelection[] = "KELVANE_SCREEN_SAVER";
// How long another client's keyboard or pointer grab is waited for.
constexpr DWORD kGrabTimeoutMs = 1000;

// Every exit with -1 says why on standard error, in one line.
int Fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return kExitBad;
}

// The running full-screen saver's window, once it is shown. The saver that
// holds the claim may still be waiting for the grabs (up to kGrabTimeoutMs)
// before it makes its window, so it is waited for a while; a holder that
// goes away meanwhile lets this process claim the screen instead (nullptr).
HWND ShownSaver() {
  constexpr DWORD kStepMs = 25;
  for (DWORD waited = 0; waited <= kGrabTimeoutMs + 2000; waited += kStepMs) {
    HWND running = FindWindowA(kSaverClassName, kFullScreenTitle);
    if (running && IsWindowVisible(running)) return running;
    if (!kelvane::user::ScreenSelectionHeld(kSaverSelection)) return nullptr;
    Sleep(kStepMs);
  }
  return nullptr;
}

bool IsWindows95Family() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

int RunMessageLoop(const char* commandLine) {
  MSG msg{};
  BOOL got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (got < 0) return Fail(FailureLine(commandLine, "the message loop failed"));
  return static_cast<int>(msg.wParam);
}

int RunFullScreen(HINSTANCE instance, const char* commandLine) {
  // One full-screen saver per screen: the one holding the claim. A second
  // start brings it to the foreground instead.
  if (!kelvane::user::ClaimScreenSelection(kSaverSelection)) {
    // Where other programs' windows cannot be seen, the claim's holder is
    // the running saver, its covers the compositor's to show.
    if (!kelvane::user::OtherProgramsWindowsFound()) return 0;
    if (HWND running = ShownSaver()) {
      SetForegroundWindow(running);
      return 0;
    }
    if (!kelvane::user::ClaimScreenSelection(kSaverSelection))
      return Fail(FailureLine(commandLine, std::string("another program holds the selection ") +
                                               kSaverSelection +
                                               " but shows no screen saver; not blanking"));
  }
  if (!RegisterSaverClass(instance))
    return Fail(FailureLine(commandLine, "the saver's window class cannot be registered"));
  kelvane::user::RememberInputFocus();
  // The primary monitor; FollowMonitors covers the others.
  RECT primary = kelvane::user::GetMonitorRects().front();
  WindowState().screenRect = primary;
  // Made hidden and shown once both grabs are held, so that the screen goes
  // black the moment input is the saver's: all that making the window and
  // its back buffer asks of the display is done before.
  HWND hwnd = CreateWindowExA(
      WS_EX_TOPMOST, kSaverClassName, kFullScreenTitle,
      WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, primary.left,
      primary.top, primary.right - primary.left, primary.bottom - primary.top,
      nullptr, nullptr, instance, nullptr);
  if (!hwnd) {
    // Not a usage error: the display would not give the window. One line,
    // and the status of a program that could not run.
    std::fprintf(stderr, "%s: the full-screen window cannot be made\n",
                 kelvane::ProgramName());
    return 1;
  }
#ifndef _WIN32
  // Blanking without the keyboard and the pointer would leave what is typed
  // to whoever holds them, behind the saver. (Windows gives both to the
  // window in front, which the saver's becomes: there is nothing to grab.)
  if (!kelvane::user::TakeInputGrabs(kGrabTimeoutMs)) {
    DestroyWindow(hwnd);
    return Fail(FailureLine(commandLine,
                            "another program holds the keyboard or the pointer; not blanking"));
  }
#endif
  ShowWindow(hwnd, SW_SHOW);
#ifndef _WIN32
  // A host or a session ends a saver with SIGTERM (SIGHUP, SIGINT): it ends
  // as on input, its windows gone and the focus given back, then by the
  // signal, so the host sees how it ended. (Windows ends it with WM_CLOSE.)
  kelvane::user::CloseOnTerminationSignals(hwnd);
#endif
  kelvane::user::DropTicksWhileDisplayAsleep(hwnd);
  FollowMonitors(hwnd);
  SetForegroundWindow(hwnd);
  int result = RunMessageLoop(commandLine);
  kelvane::user::RestoreInputFocus();
#ifndef _WIN32
  if (int sig = kelvane::user::CaughtTerminationSignal()) kelvane::user::EndBySignal(sig);
#endif
  return result;
}

int RunPreview(HINSTANCE instance, const char* commandLine, const SaverCommand& command) {
  if (command.handle <= 0) return Fail(ExplainFailure(commandLine, command, false));
  HWND parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(command.handle));
  RECT client;
  if (!IsWindow(parent) || !GetClientRect(parent, &client))
    return Fail(ExplainFailure(commandLine, command, true));

  SaverWindowState& state = WindowState();
  state.preview = true;
  state.parent = parent;
  fChildPreview = TRUE;
  if (!RegisterSaverClass(instance))
    return Fail(FailureLine(commandLine, "the saver's window class cannot be registered"));
  HWND hwnd = CreateWindowExA(0, kSaverClassName, kPreviewTitle,
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              client.right - client.left,
                              client.bottom - client.top, parent, nullptr,
                              instance, nullptr);
  // The host window may have gone in the meantime.
  if (!hwnd) return Fail(ExplainFailure(commandLine, command, true));
  return RunMessageLoop(commandLine);
}

}  // namespace

int RunScreenSaver(HINSTANCE instance, const char* commandLine) {
  hMainInstance = instance;
  WindowState().windows95Family = IsWindows95Family();
#ifdef _WIN32
  // Windows' hosts name the preview's window on the command line only.
  const char* hostWindow = nullptr;
#else
  const char* hostWindow = std::getenv(kHostWindowVariable);
#endif
  SaverCommand command = ResolveSaverCommand(commandLine, hostWindow);
#ifndef _WIN32
  // A preview lives in another X client's window.
  if (command.mode == SaverMode::kPreview) kelvane::user::RunOnX11Only();
#endif
  switch (command.mode) {
    case SaverMode::kFullScreen:
      return RunFullScreen(instance, commandLine);
    case SaverMode::kPreview:
      return RunPreview(instance, commandLine, command);
    case SaverMode::kConfigure:
    case SaverMode::kConfigureUnowned:
      // The configuration dialog is shown only when the program registers
      // its classes; this layer has no dialog manager to show one with.
      RegisterDialogClasses(instance);
      return 0;
    case SaverMode::kChangePassword:
      // The password-change dialog is the Windows 95 family's own; this
      // platform has none, so the mode fails as on every other system.
    case SaverMode::kInvalid:
      break;
  }
  return Fail(ExplainFailure(commandLine, command, false));
}

}  // namespace kelvane::scrnsave

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
  return kelvane::scrnsave::RunScreenSaver(hInstance, GetCommandLineA());
}
