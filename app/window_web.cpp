// SPDX-License-Identifier: MIT
// The browser's twin of window.cpp: the window is the page's 512x512 canvas.
// There is no window class or icon to set, and no main-loop option: the page
// lives on after the game ends.

#include "app/window.h"
#include "game/geometry.h"
#include "render/gl.h"

namespace quill {

void openGameWindow(int& argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(kWindowSize, kWindowSize);
    glutCreateWindow("Quillmere");
    glutPositionWindow(100, 100);
}

}  // namespace quill
