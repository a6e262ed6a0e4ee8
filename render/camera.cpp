// SPDX-License-Identifier: MIT
#include "render/camera.h"

#include "game/geometry.h"
#include "render/gl.h"

namespace quill {

bool reshapeView(int newWidth, int newHeight, double fieldOfView) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (newWidth != kWindowSize || newHeight != kWindowSize) {
        // This only asks for the new size; GLUT reports it in a later reshape, which then reaches
        // fitView.
        glutReshapeWindow(kWindowSize, kWindowSize);  // snap back; the next reshape is accepted
        return false;
    }
    fitView(kWindowSize, fieldOfView);
    return true;
}

void fitView(int side, double fieldOfView) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, side, side);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // gluPerspective multiplies the current matrix, so without the identity loaded above, each
    // call would compound the last one's projection.
    gluPerspective(fieldOfView, 1.0, 0.001, 200.0);
    glMatrixMode(GL_MODELVIEW);
}

void applyCamera(double x, double y, double z) {
    // Starting from the identity keeps repeated calls from adding up their translations.
    glLoadIdentity();
    glTranslatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

}  // namespace quill
