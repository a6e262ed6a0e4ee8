// SPDX-License-Identifier: MIT
#pragma once
// The drag preview's line: from the pointer through the anchor's centre to
// the pointer's mirror image, 8 pixels wide and blue.

#include "game/geometry.h"

namespace quill {

// Draws the line through `count` world points inside the sprite state. It
// keeps texturing and the alpha test on: it takes its colour from the anchor
// mark's corner texel, the texture bound last. Leaves blending on and the
// colour opaque white, as the sprites expect.
void drawDragLine(const WorldPoint* points, int count);

}  // namespace quill
