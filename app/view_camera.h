// SPDX-License-Identifier: MIT
#pragma once
// The view's numbers (input/view.h) set on the GL camera (render/camera.h):
// the one place the two meet.

namespace quill {

// The reshape callback's work: holds the window at the view's size and, at
// that size, sets the projection and the eye.
void reshapeToView(int width, int height);
// The browser's reshape: the page keeps its canvas square at the size it
// shows, in device pixels, and the view fills it (the pointer is handed to
// the game in kWindowSize pixels all the same, app/page_web.h).
void fitToView(int width, int height);
// Sets the modelview matrix to the view's eye, for a game-scene frame.
void applyViewCamera();

}  // namespace quill
