// Replacing a program's own imports while it runs: the entries of its import
// address table (the pointers through which its calls into a system DLL go)
// are pointed at functions of the test's. Every call the program's code makes
// to that function then reaches the replacement, which may pass it on.
#pragma once

#include <windows.h>

namespace kelvane::wintest {

// Points the import of `function` from `dll` (e.g. "gdi32.dll") in the
// running program's own module at `replacement`; *original receives the
// function it pointed at. False when the program imports no such function.
bool ReplaceImport(const char* dll, const char* function, void* replacement, void** original);

}  // namespace kelvane::wintest
