// Code page 932 texts on a Windows of any ANSI code page (platform/cp932.h).
#include "platform/cp932.h"

#include <string>

namespace kelvane {

namespace {

constexpr UINT kCodePage932 = 932;

// The caption's size at 96 dpi, as the subset's default font: the em is 16
// pixels.
constexpr int kCaptionPixels = 16;

std::wstring FromCp932(const char* text, int length) {
  if (text == nullptr || length <= 0) return std::wstring();
  int wide = MultiByteToWideChar(kCodePage932, 0, text, length, nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(kCodePage932, 0, text, length, out.data(), wide);
  return out;
}

std::wstring FromCp932(const char* text) {
  return text != nullptr ? FromCp932(text, lstrlenA(text)) : std::wstring();
}

// The faces tried first, in order: the Japanese gothics Windows carries (MS
// Gothic has the metrics of the subset's IPA Gothic), then IPA Gothic itself
// (what Wine finds through fontconfig on Linux).
const wchar_t* const kPreferredFaces[] = {L"MS Gothic", L"IPAGothic", L"Yu Gothic",
                                          L"Meiryo", L"MS UI Gothic"};

struct FaceSearch {
  std::wstring firstJapanese;  // the first face with the Shift_JIS charset
  bool preferred[sizeof kPreferredFaces / sizeof kPreferredFaces[0]] = {};
};

int CALLBACK NoteFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
  FaceSearch& search = *reinterpret_cast<FaceSearch*>(data);
  const wchar_t* face = font->lfFaceName;
  if (face[0] == L'@') return 1;  // the vertical-writing twin of a face
  if (search.firstJapanese.empty()) search.firstJapanese = face;
  for (std::size_t i = 0; i < sizeof kPreferredFaces / sizeof kPreferredFaces[0]; ++i)
    if (lstrcmpiW(face, kPreferredFaces[i]) == 0) search.preferred[i] = true;
  return 1;
}

// The face for the caption: the first preferred face installed, else any face
// with Japanese glyphs, else none named (the font mapper then picks one for
// the Shift_JIS charset).
std::wstring CaptionFace(HDC hdc) {
  FaceSearch search;
  LOGFONTW wanted{};
  wanted.lfCharSet = SHIFTJIS_CHARSET;
  EnumFontFamiliesExW(hdc, &wanted, NoteFace, reinterpret_cast<LPARAM>(&search), 0);
  for (std::size_t i = 0; i < sizeof kPreferredFaces / sizeof kPreferredFaces[0]; ++i)
    if (search.preferred[i]) return kPreferredFaces[i];
  return search.firstJapanese;
}

// One font for the process, made again only if the dpi changes.
HFONT CaptionFont(HDC hdc) {
  static HFONT font = nullptr;
  static int fontDpi = 0;
  int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
  if (dpi <= 0) dpi = 96;
  if (font != nullptr && dpi == fontDpi) return font;
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(kCaptionPixels, dpi, 96);  // negative: the em height
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  // Black and white only, as the subset draws text.
  lf.lfQuality = NONANTIALIASED_QUALITY;
  lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::wstring face = CaptionFace(hdc);
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  HFONT made = CreateFontIndirectW(&lf);
  if (made == nullptr) return font;  // keep the one there is, if any
  if (font != nullptr) DeleteObject(font);
  font = made;
  fontDpi = dpi;
  return font;
}

}  // namespace

BOOL TextOutCp932(HDC hdc, int x, int y, LPCSTR text, int length) {
  if (length == 0) return TextOutW(hdc, x, y, L"", 0);
  std::wstring wide = FromCp932(text, length);
  if (wide.empty()) return FALSE;
  HFONT font = CaptionFont(hdc);
  HGDIOBJ own = font != nullptr ? SelectObject(hdc, font) : nullptr;
  BOOL drawn = TextOutW(hdc, x, y, wide.c_str(), static_cast<int>(wide.size()));
  if (own != nullptr) SelectObject(hdc, own);
  return drawn;
}

HWND CreateWindowExCp932(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                         int y, int width, int height, HWND parent, HMENU menu,
                         HINSTANCE instance, LPVOID param) {
  // The window is made without a title, then given it as Unicode text: an
  // ANSI window's procedure would read it in the ANSI code page.
  HWND hwnd = CreateWindowExA(exStyle, className, nullptr, style, x, y, width, height, parent,
                              menu, instance, param);
  if (hwnd != nullptr && title != nullptr && *title != '\0') {
    std::wstring wide = FromCp932(title);
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  return hwnd;
}

int MessageBoxCp932(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::wstring wideText = FromCp932(text);
  std::wstring wideCaption = FromCp932(caption);
  return MessageBoxW(owner, wideText.c_str(), caption != nullptr ? wideCaption.c_str() : nullptr,
                     type);
}

}  // namespace kelvane
