// SPDX-License-Identifier: MIT
#include "render/drag_line.h"

#include "render/gl.h"

namespace quill {

void drawDragLine(const WorldPoint* points, int count) {
    glDisable(GL_BLEND);
    glColor4f(0, 0, 1, 1);
    glLineWidth(8);
    // As a strip, three points give two joined segments, two give one, and fewer draw nothing.
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < count; ++i) {
        glVertex2f(points[i].x, points[i].y);
    }
    glEnd();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

}  // namespace quill
