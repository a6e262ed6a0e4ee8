// SPDX-License-Identifier: MIT
#pragma once
// The last pointer position, mapped from window pixels into the board plane.
// The one place where pixels and world points meet, both ways.

namespace quill {

class PointerState {
public:
    float worldX = 0;
    float worldY = 0;
    float offsetX = 0;  // clamped pointer x minus half the window width, in pixels
    float offsetY = 0;  // clamped pointer y minus half the window height, in pixels

    // Window pixels (origin top-left, y down) to world units, clamped to the window.
    void pointerToWorld(double x, double y);

    // Back to whole window pixels from the offsets, rounded and clamped: what
    // another window hands to its own pointerToWorld to point where this one does.
    int windowX() const;
    int windowY() const;
};

PointerState& pointerState();

// The motion callbacks: with a button held, and without.
void onMouseMotion(int x, int y);
void onPassiveMotion(int x, int y);

}  // namespace quill
