/*
 * Puts windows over the in-memory window system and appends each message their procedure is sent
 * to one log shared by the whole process. A test registers a class, makes windows of it, posts
 * events and pumps them with Run, then reads the log or filters it by window. The log outlives
 * each fixture, so it is emptied before a test makes anything.
 */
#include "tests/user_core/core_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kelvane::test {

namespace {

LRESULT CALLBACK Recording(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CoreTest::Log().push_back({hwnd, message, wParam, lParam});
  // BeginPaint validates the window. Without it WM_PAINT would keep coming back and the draining
  // loop in Run would not end.
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void CoreTest::SetUp() {
  Log().clear();
  kelvane::user::GetLayer();  // makes the window system
}

std::vector<Sent>& CoreTest::Log() {
  static std::vector<Sent> log;
  return log;
}

void CoreTest::Register(const char* name, UINT style) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = Recording;
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClassA(&wc), 0);
}

HWND CoreTest::Make(const char* cls, DWORD style, HWND parent, int width, int height,
                    DWORD exStyle) {
  return CreateWindowExA(exStyle, cls, "t", style, 10, 20, width, height, parent, nullptr,
                         nullptr, nullptr);
}

void CoreTest::Run(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // With 0 ms the end time has already been reached after the first drain, so Run leaves without
    // a pause.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < end);
}

std::vector<UINT> CoreTest::MessagesOf(HWND hwnd, const std::vector<UINT>& wanted) {
  std::vector<UINT> out;
  for (const Sent& s : Log())
    if (s.hwnd == hwnd && std::find(wanted.begin(), wanted.end(), s.message) != wanted.end())
      out.push_back(s.message);
  return out;
}

kelvane::user::backend::Event CoreTest::EventOf(kelvane::user::backend::Event::Type type,
                                                HWND hwnd) {
  kelvane::user::backend::Event e;
  e.type = type;
  e.window = kelvane::user::NativeOf(hwnd);
  return e;
}

}  // namespace kelvane::test
