// SPDX-License-Identifier: MIT
#pragma once
// The GL side of the one fixed view: viewport, projection and the eye's place.
// The numbers are input/view.h's; app/view_camera.h hands them over, so that
// drawing needs nothing from the pointer's side.

namespace quill {

// Reshape: a window of any other size is snapped back to kWindowSize square
// (the next reshape is accepted) and false returned. At that size, sets the
// viewport and a perspective of fieldOfView degrees, leaves the modelview
// matrix current and returns true.
bool reshapeView(int newWidth, int newHeight, double fieldOfView);
// The view on a square of `side` pixels, of any size: the viewport, and the
// same perspective, so the picture is the one kWindowSize shows, scaled. The
// browser's canvas, whose pixels follow the page's size, is drawn so.
void fitView(int side, double fieldOfView);
// Loads the current matrix with the translation (x, y, z) to the eye.
void applyCamera(double x, double y, double z);

}  // namespace quill
