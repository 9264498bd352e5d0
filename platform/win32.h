// kelvane's Win32 subset: the types, constants and functions the programs use,
// with the names and signatures they have on Windows. The implementation lives
// beside this header (gdi/, user/, scrnsave/) and runs over X11; nothing that
// includes this header needs to know that.
//
// Built for Windows, this header is the real <windows.h> and nothing of ours:
// the programs then draw with the system's own GDI and USER.
//
// What the programs need beyond this subset (monitors, grabs, focus, the
// single-instance claim, display power, the icon) is in win32_extras.h; the
// drawing layer's trace recording and object counts for tests are in
// gdi_trace.h and gdi_debug.h.
#pragma once

#ifdef _WIN32
// NOMINMAX and WIN32_LEAN_AND_MEAN are set for the whole Windows build (see
// platform/CMakeLists.txt), so every file sees <windows.h> alike.
#include <windows.h>
#include <imm.h>
#else

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
#ifndef NULL
#define NULL nullptr
#endif

// --- basic types -----------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef std::uint32_t DWORD;
typedef unsigned int UINT;
typedef std::int32_t LONG;
typedef std::intptr_t INT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef void* HANDLE;

#define TRUE 1
#define FALSE 0

// Handles are distinct pointer types so the compiler keeps them apart; a GDI
// object of any kind converts to HGDIOBJ.
#define KELVANE_DECLARE_HANDLE(name) \
  struct name##__;                   \
  typedef name##__* name
KELVANE_DECLARE_HANDLE(HWND);
KELVANE_DECLARE_HANDLE(HINSTANCE);
KELVANE_DECLARE_HANDLE(HDC);
KELVANE_DECLARE_HANDLE(HPEN);
KELVANE_DECLARE_HANDLE(HBRUSH);
KELVANE_DECLARE_HANDLE(HBITMAP);
KELVANE_DECLARE_HANDLE(HFONT);
KELVANE_DECLARE_HANDLE(HICON);
KELVANE_DECLARE_HANDLE(HMENU);
KELVANE_DECLARE_HANDLE(HIMC);
#undef KELVANE_DECLARE_HANDLE
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;

struct POINT {
  LONG x;
  LONG y;
};
typedef POINT* LPPOINT;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;

struct SIZE {
  LONG cx;
  LONG cy;
};

// --- colours ---------------------------------------------------------------
// COLORREF is laid out 0x00BBGGRR.
#define RGB(r, g, b)                                             \
  ((COLORREF)(((BYTE)(r)) | ((COLORREF)((BYTE)(g)) << 8) |       \
              ((COLORREF)((BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c)&0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKEINTRESOURCEA(i) ((LPSTR)((UINT_PTR)((WORD)(i))))

// --- GDI -------------------------------------------------------------------
// What the drawing calls do here, and what they do not:
// - Memory DCs (CreateCompatibleDC), the DC a window paints through, and
//   bitmaps in the two formats Windows gives a memory DC: 32-bit colour and
//   monochrome (black and white). As on Windows, a new memory DC holds a 1x1
//   monochrome bitmap, so a bitmap made compatible with such a DC is
//   monochrome; one made compatible with a window's DC, or with a memory DC
//   holding a colour bitmap, is in colour; a zero side gives a 1x1
//   monochrome bitmap. Compatible with no DC, it is in colour here (Windows
//   does not document that case, so nothing of the programs relies on it).
//   CreateDIBSection makes 32-bit top-down colour bitmaps, whose pixels the
//   caller may also read and write (0x00RRGGBB, `width` pixels a row). A
//   bitmap is refused (NULL) when its sides are negative or its size is
//   beyond what the drawing layer allows.
// - On a monochrome bitmap, as on Windows: a pen draws white only when its
//   colour is white (the DC's background colour) and black otherwise;
//   SetPixel takes the nearer of black and white; BitBlt from a colour
//   bitmap gives white where the source is white (its background colour) and
//   black elsewhere. Brushes other than black and white, which Windows
//   dithers there, are refused.
// - Pens are solid and one pixel wide: CreatePen takes PS_SOLID with a width
//   of 1 or 0 (which means one pixel) and refuses any other style or width.
//   Brushes are solid colours. The stock objects are the ones defined below.
// - Lines, ellipses, arcs, text, single pixels; rectangles filled with a
//   brush (FillRect, PatBlt with PATCOPY only) and copied (BitBlt with
//   SRCCOPY only, out of a memory DC).
// - No mapping modes, clipping regions, other raster operations, wide or styled
//   pens, pattern brushes or palettes.
// A call asking for what is not here fails (FALSE or NULL) and is counted as
// a misuse (gdi_debug.h); it never draws something else instead.
#define PS_SOLID 0

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

#define SRCCOPY ((DWORD)0x00CC0020)
#define PATCOPY ((DWORD)0x00F00021)

// Device-independent bitmaps: what CreateDIBSection takes.
#define BI_RGB 0L
#define DIB_RGB_COLORS 0

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: the rows run top down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

HDC WINAPI CreateCompatibleDC(HDC hdc);
// Sides up to 32767 pixels and an area up to 2^28 pixels; NULL beyond, or
// when the memory cannot be had.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// 32 bits a pixel (BI_RGB, DIB_RGB_COLORS), top down (biHeight < 0), in
// memory of the layer's (hSection NULL); *ppvBits receives the pixels. The
// same limits of size as above; anything else is refused.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD offset);
BOOL WINAPI DeleteDC(HDC hdc);
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
HGDIOBJ WINAPI GetStockObject(int i);
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI LineTo(HDC hdc, int x, int y);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                int y4);
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1,
                   int y1, DWORD rop);
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
// Every call has drawn when it returns: there is nothing to flush.
BOOL WINAPI GdiFlush(void);
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
#define CLR_INVALID ((COLORREF)0xFFFFFFFF)

// --- USER ------------------------------------------------------------------
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Styles, messages, flags and keys.
#include "platform/win32_constants.h"

// Windows here are X windows, and an HWND is the X window id (a foreign id
// from the command line is a window of another client: IsWindow checks it on
// the server, GetClientRect gives its size, and WS_CHILD windows may be made
// in it). A window's width and height are its client area: a window manager
// draws its frame outside. CW_USEDEFAULT gives three quarters of the primary
// monitor, centred. WS_POPUP | WS_EX_TOPMOST is an override-redirect window
// on top that takes the keyboard and pointer while it is shown; with
// WS_EX_NOACTIVATE as well it stays on top (below those without it) but takes
// neither. When the screen's size or its monitors change, every top-level
// window is sent WM_DISPLAYCHANGE (wParam: bits per pixel; lParam: the new
// SM_CXSCREEN in the low word, SM_CYSCREEN in the high word).
ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName,
                            LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent,
                            HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// Moves and sizes a window of ours (client area, in its parent's or the
// screen's coordinates); WM_SIZE follows at once when the size changes.
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL WINAPI UpdateWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
// Shown, with every parent of ours shown; another client's window: viewable.
BOOL WINAPI IsWindowVisible(HWND hWnd);
HWND WINAPI GetParent(HWND hWnd);
HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
BOOL WINAPI SetForegroundWindow(HWND hWnd);
HWND WINAPI GetForegroundWindow(void);

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                        UINT wMsgFilterMax);
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                         UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam,
                              LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int nExitCode);

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
int WINAPI GetSystemMetrics(int nIndex);

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse,
                         TIMERPROC lpTimerFunc);
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
HCURSOR WINAPI SetCursor(HCURSOR hCursor);
int WINAPI ShowCursor(BOOL bShow);
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);

// Input method: the layer has none to detach; these keep the association.
HIMC WINAPI ImmAssociateContext(HWND hWnd, HIMC hIMC);

// --- kernel ----------------------------------------------------------------
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};

BOOL WINAPI GetVersionExA(OSVERSIONINFOA* lpVersionInformation);
void WINAPI Sleep(DWORD dwMilliseconds);
LPSTR WINAPI GetCommandLineA(void);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);

// The program's entry. The layer's main() builds the command line from argv
// and returns WinMain's result as the process exit code.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                   LPSTR lpCmdLine, int nShowCmd);

#endif  // _WIN32
