// Windows over the in-memory window system, with every message their
// procedure is sent recorded; the layer is closed after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/layer_state.h"
#include "platform/win32_extras.h"
#include "platform/win32.h"
#include "tests/support/test_backend.h"

namespace kelvane::test {

struct Sent {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class CoreTest : public ::testing::Test {
 public:
  static std::vector<Sent>& Log();

 protected:
  void SetUp() override;
  void TearDown() override { kelvane::user::CloseWindowLayer(); }

  // Registers `name` with the recording procedure.
  static void Register(const char* name, UINT style = 0);
  static HWND Make(const char* cls, DWORD style, HWND parent = nullptr, int width = 200,
                   int height = 100, DWORD exStyle = 0);
  static TestBackend& System() { return TestBackend::Current(); }
  // Hands over what the window system has, dispatching every message there
  // is, for `ms` (0: once round).
  static void Run(int ms = 0);
  // The messages of `hwnd` among `wanted`, in order.
  static std::vector<UINT> MessagesOf(HWND hwnd, const std::vector<UINT>& wanted);
  static kelvane::user::backend::Event EventOf(kelvane::user::backend::Event::Type type,
                                               HWND hwnd);
};

}  // namespace kelvane::test
