// The texts the user reads, given in code page 932 (Shift_JIS) bytes as every
// text of the programs is: the date caption, the window's title and the
// message box. These stand for TextOutA, CreateWindowExA and MessageBoxA, with
// the same arguments and results.
//
// Over the subset (Linux) they are exactly those calls: the subset reads every
// text as code page 932, and the frame trace still says TextOutA.
//
// On Windows the ANSI calls read the bytes in the system's ANSI code page,
// which is 932 only on a Japanese system; elsewhere "ケルベーン" would show as
// "ƒPƒ‹ƒx[ƒ“". There the text is converted from code page 932 and handed to
// the Unicode calls:
//   TextOutCp932        TextOutW in a Japanese face of the system's (a gothic
//                       one, as the subset's IPA Gothic), 16 pixels high at
//                       96 dpi and scaled with the system's dpi, monochrome,
//                       in the DC's colours (black on opaque white by
//                       default), at the same place; the DC's own font is
//                       selected again afterwards.
//   CreateWindowExCp932 CreateWindowExA, then the title set as Unicode text
//                       (DefWindowProcW), so an ANSI window shows it right.
//   MessageBoxCp932     MessageBoxW.
// Bytes that are not code page 932 show as the system's replacement
// character.
#pragma once

#include "platform/win32.h"

namespace kelvane {

#ifdef _WIN32

BOOL TextOutCp932(HDC hdc, int x, int y, LPCSTR text, int length);
HWND CreateWindowExCp932(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                         int y, int width, int height, HWND parent, HMENU menu,
                         HINSTANCE instance, LPVOID param);
int MessageBoxCp932(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

#else

inline BOOL TextOutCp932(HDC hdc, int x, int y, LPCSTR text, int length) {
  return TextOutA(hdc, x, y, text, length);
}
inline HWND CreateWindowExCp932(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style,
                                int x, int y, int width, int height, HWND parent, HMENU menu,
                                HINSTANCE instance, LPVOID param) {
  return CreateWindowExA(exStyle, className, title, style, x, y, width, height, parent, menu,
                         instance, param);
}
inline int MessageBoxCp932(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}

#endif

}  // namespace kelvane
