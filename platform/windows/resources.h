// The resource ids of the Windows programs, shared by the resource scripts
// (cmake/windows/*.rc.in) and the code.
#pragma once

// The program's icon: 100, where the screen-saver library loads its window
// class's icon from (ID_APP of the library's convention).
#define KELVANE_ICON_RESOURCE 100
// kelvane_saver.scr's name in the Screen Saver Settings list
// (IDS_DESCRIPTION, string 1).
#define KELVANE_DESCRIPTION_STRING 1
