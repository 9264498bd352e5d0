// TranslateMessage: the WM_CHAR (or WM_SYSCHAR) of a key message, from the
// character the backend's key event typed (RememberKeyCharacter); and the
// input-method context of a window, only kept.
#include "platform/user/key_messages.h"

#include <map>

#include "platform/user/layer_state.h"

namespace kelvane::user {

void RememberKeyCharacter(DWORD time, LPARAM lParam, char character) {
  auto& list = GetLayer().keyCharacters;
  list.push_back({time, lParam, character});
  if (list.size() > 32) list.erase(list.begin());
}

}  // namespace kelvane::user

using namespace kelvane::user;

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg) return FALSE;
  if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) return FALSE;
  auto& list = GetLayer().keyCharacters;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->time != lpMsg->time || it->lParam != lpMsg->lParam) continue;
    char c = it->character;
    list.erase(it);
    if (!c) return FALSE;
    MSG chr = *lpMsg;
    chr.message = lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    chr.wParam = static_cast<unsigned char>(c);
    GetLayer().queue.Post(chr);
    return TRUE;
  }
  return FALSE;
}

HIMC WINAPI ImmAssociateContext(HWND hWnd, HIMC hIMC) {
  // No input method here: the association is only kept, per window.
  std::map<HWND, HIMC>& associations = GetLayer().inputContexts;
  HIMC previous = associations.count(hWnd) ? associations[hWnd] : nullptr;
  associations[hWnd] = hIMC;
  return previous;
}
