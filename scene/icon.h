// The program's icon: the dial at ten past ten with thick hands over one gear,
// drawn for the size asked so that it still reads at 16 and 24 pixels (a
// frame of the clock, scaled down, does not: its one-pixel outlines vanish).
#pragma once

#include <cstdint>
#include <vector>

namespace kelvane {

// The sizes the icon is made in: the installed hicolor icons and the window's
// _NET_WM_ICON.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// A square icon of `size` pixels (1 to 1024), row by row from the top left,
// each pixel 0xAARRGGBB with straight (not premultiplied) alpha: transparent
// outside the round face, its edges antialiased.
std::vector<std::uint32_t> DrawIcon(int size);

}  // namespace kelvane
