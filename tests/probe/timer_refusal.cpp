// SetTimer as it answers when the system has no timer to give: 0, and no
// timer started. Linked into copies of the programs (tests/CMakeLists.txt)
// with every call of theirs to SetTimer sent here instead (ld --wrap), so what
// a program does without its ticks runs for real. The programs reach the
// window layer's SetTimer directly, not through a shared library, so no
// preloaded library can stand in for it.
#include "platform/win32.h"

// The name the linker gives calls to SetTimer once it is wrapped: __wrap_
// before the function's own (mangled) name.
UINT_PTR RefusedSetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
    __asm__("__wrap__Z8SetTimerP6HWND__mjPFvS0_jmjE");

UINT_PTR RefusedSetTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return 0; }
