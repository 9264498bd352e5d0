// Window classes: registering them and finding them by name or atom.
#include "platform/user/classes.h"

#include <cctype>
#include <cstdint>
#include <memory>

#include "platform/user/layer_state.h"

namespace kelvane::user {

// A null name gives an empty key. The cast to unsigned char matters because std::tolower is
// undefined for negative values, which bytes from 0x80 up are where char is signed.
std::string Lower(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// MAKEINTATOM stores a 16-bit number in the pointer itself, so such a name must never be
// dereferenced. Null passes this test too, hence FindClass rejects it first.
bool IsAtomName(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

WindowClass* FindClass(LPCSTR name) {
  LayerState& layer = GetLayer();
  if (!name) return nullptr;
  if (IsAtomName(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [key, cls] : layer.classes)
      if (cls->atom == atom) return cls.get();
    return nullptr;
  }
  auto it = layer.classes.find(Lower(name));
  return it == layer.classes.end() ? nullptr : it->second.get();
}

}  // namespace kelvane::user

using namespace kelvane::user;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  // The atom test has to come before *lpszClassName reads through the pointer.
  if (!wc || !wc->lpszClassName || IsAtomName(wc->lpszClassName) || !*wc->lpszClassName ||
      !wc->lpfnWndProc)
    return 0;
  LayerState& layer = GetLayer();
  std::string key = Lower(wc->lpszClassName);
  if (layer.classes.count(key)) return 0;  // already registered
  auto cls = std::make_unique<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  cls->instance = wc->hInstance;
  cls->atom = layer.nextAtom++;
  // Copied out now because cls is null once it has been moved into the map.
  ATOM atom = cls->atom;
  layer.classes.emplace(key, std::move(cls));
  return atom;
}
