// SPDX-License-Identifier: MIT
#include "render/camera.h"

#include "render/gl.h"

namespace quill {

void Camera::reshapeView(int newWidth, int newHeight) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (newWidth != kWindowSize || newHeight != kWindowSize) {
        glutReshapeWindow(kWindowSize, kWindowSize);  // snap back; the next reshape is accepted
        return;
    }
    width_ = kWindowSize;
    height_ = kWindowSize;
    glViewport(0, 0, kWindowSize, kWindowSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fieldOfView_, 1.0, 0.001, 200.0);
    glMatrixMode(GL_MODELVIEW);
    applyCamera();
}

void Camera::applyCamera() const {
    glLoadIdentity();
    glTranslatef(static_cast<float>(positionX_), static_cast<float>(positionY_),
                 static_cast<float>(positionZ_));
}

}  // namespace quill
