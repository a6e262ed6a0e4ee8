// SPDX-License-Identifier: MIT
#include "app/view_camera.h"

#include <algorithm>

#include "input/view.h"
#include "render/camera.h"

namespace quill {

// Carries the view's field of view and eye position to the camera, leaving the eye alone when
// reshapeView returns false.
void reshapeToView(int width, int height) {
    if (reshapeView(width, height, view().fieldOfView())) {
        applyViewCamera();
    }
}

// The shorter side counts: 800 by 600 passes 600.
void fitToView(int width, int height) {
    fitView(std::min(width, height), view().fieldOfView());
    applyViewCamera();
}

void applyViewCamera() {
    applyCamera(view().positionX(), view().positionY(), view().positionZ());
}

}  // namespace quill
