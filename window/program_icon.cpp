// kelvane's icon, carried as a Windows program carries its icon resource: the
// window layer puts it on the program's top-level windows (_NET_WM_ICON), so
// window managers and task bars show it. Drawn when the first window is made.
// On Wayland the compositor finds the icon by the app id, the desktop entry's name.
#include "platform/win32_extras.h"
#include "scene/icon.h"

namespace {

const bool kIconGiven = [] {
  kelvane::user::SetProgramAppId("org.kelvane.Kelvane");
  kelvane::user::SetProgramIcon(
      kelvane::DrawIcon,
      std::vector<int>(std::begin(kelvane::kIconSizes), std::end(kelvane::kIconSizes)));
  return true;
}();

}  // namespace
