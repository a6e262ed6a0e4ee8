// SPDX-License-Identifier: MIT
#pragma once
// The view's numbers (input/view.h) set on the GL camera (render/camera.h):
// the one place the two meet.

namespace quill {

// The reshape callback's work: holds the window at the view's size and, at
// that size, sets the projection and the eye.
void reshapeToView(int width, int height);
// Sets the modelview matrix to the view's eye, for a game-scene frame.
void applyViewCamera();

}  // namespace quill
