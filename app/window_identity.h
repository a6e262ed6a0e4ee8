// SPDX-License-Identifier: MIT
#pragma once
// What ties the game's window to its menu entry on the desktop: the window
// class that the menu entry's StartupWMClass names, and the game's icon on the
// window itself, for task bars, docks and window switchers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/png_image.h"

struct _XDisplay;  // Xlib's Display

namespace quill {

// A file built into the program.
struct EmbeddedFile {
    const std::uint8_t* data;
    std::size_t size;
};

// The game's icon as PNG files, one for each size the window offers, smallest
// first; built into the program from images/icons/.
const std::vector<EmbeddedFile>& windowIconFiles();

// The window's icon property (_NET_WM_ICON) for these images: for each, its
// width and height, then its pixels row by row as 0xAARRGGBB. Xlib takes
// 32-bit property data as one unsigned long to a value.
std::vector<unsigned long> netWmIcon(const std::vector<RgbaImage>& images);

// Sets the window class ("quillmere", "Quillmere") and the icon on an X
// window. Done before the window is first mapped: window managers and docks
// read both when a window is mapped, and the class may change only while the
// window is withdrawn.
void setWindowIdentity(_XDisplay* display, unsigned long window);

}  // namespace quill
