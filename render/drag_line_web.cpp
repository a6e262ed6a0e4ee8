// SPDX-License-Identifier: MIT
// The browser's drag line. WebGL draws every line 1 pixel wide, so each
// segment is drawn as a quad 8 pixels across instead. Its colour is the one
// the desktop's line shows: there the line samples the anchor mark's white
// corner texel clamped among three black border texels, a quarter of its
// white, so blue at a quarter (0, 0, 64). WebGL has no border texels, so the
// quad is drawn untextured in that colour.

#include <cmath>

#include "game/geometry.h"
#include "render/drag_line.h"
#include "render/gl.h"

namespace quill {
namespace {

// Half the line's width in world units: 4 of the window's 512 pixels across 75 units.
constexpr float kHalfWidth = 4.0f * 75.0f / kWindowSize;
constexpr float kLineBlue = 64.0f / 255.0f;

}  // namespace

void drawDragLine(const WorldPoint* points, int count) {
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, kLineBlue, 1);
    glBegin(GL_QUADS);
    for (int i = 0; i + 1 < count; ++i) {
        const WorldPoint from = points[i];
        const WorldPoint to = points[i + 1];
        const float dx = to.x - from.x;
        const float dy = to.y - from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length == 0) {
            continue;
        }
        // Left of the direction of travel; the four corners counter-clockwise.
        const float nx = -dy / length * kHalfWidth;
        const float ny = dx / length * kHalfWidth;
        const WorldPoint corners[] = {{from.x - nx, from.y - ny},
                                      {to.x - nx, to.y - ny},
                                      {to.x + nx, to.y + ny},
                                      {from.x + nx, from.y + ny}};
        for (const WorldPoint& corner : corners) {
            glVertex2f(corner.x, corner.y);
        }
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

}  // namespace quill
