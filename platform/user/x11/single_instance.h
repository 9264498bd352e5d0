// One instance on a display: the X selections `name`_S<n> of every screen.
#pragma once

namespace kelvane::user::x11 {

// Claims, for the life of the process, the selections `name`_S<n> of every
// screen n of the display, all at once or none: true when this process holds
// them now (or held them already); false when another client holds any.
bool ClaimSelections(const char* name);

}  // namespace kelvane::user::x11
