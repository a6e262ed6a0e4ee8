// SPDX-License-Identifier: MIT
#pragma once
// A real 512x512 game window for tests that draw, plus fixture artwork made
// of solid colours so that every read-back pixel says which sprite it shows.

#include <map>
#include <string>

#include "support/png_writer.h"

namespace quill::testing {

// The fixture colours, one per image file; a grid that is all transparent
// unless a test asks for another.
struct FixtureArt {
    std::map<std::string, Rgba> solid = {
        {"background.png", {128, 128, 128, 255}},
        {"titlescreen.png", {10, 20, 30, 255}},
        {"instructions.png", {30, 20, 10, 255}},
        {"white_disk.png", {200, 0, 0, 255}},
        {"black_disk.png", {0, 200, 0, 255}},
        {"half_disk.png", {200, 200, 0, 255}},
        {"half_white_disk.png", {200, 0, 200, 255}},
        {"half_black_disk.png", {0, 200, 200, 255}},
        {"grid.png", {0, 0, 0, 0}},
        {"overlay1.png", {255, 128, 0, 255}},
        {"overlay2.png", {60, 60, 60, 255}},
    };
    bool gridCoversLeftHalf = false;  // opaque green over the left half of the board
};

constexpr Rgba kClearWhite = {255, 255, 255, 255};
constexpr Rgba kGridGreen = {0, 255, 0, 255};

// Writes the art into a fresh folder, makes it the working directory, and
// loads the panels and the sprites from it as start-up does.
void loadFixtureArt(const FixtureArt& art, const char* skipFile = nullptr);

// The colour the window shows at a pixel (x right, y down from the top-left corner).
Rgba pixelAt(int x, int y);
// The pixel at an offset from a cell's centre.
Rgba cellPixel(int col, int row, int dx = 0, int dy = 0);

// Colours equal to within `tolerance` on each channel; closeTo allows for filtering.
bool within(const Rgba& actual, const Rgba& expected, int tolerance);
bool closeTo(const Rgba& actual, const Rgba& expected);

}  // namespace quill::testing
