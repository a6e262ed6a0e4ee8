// SPDX-License-Identifier: MIT
// The browser's twin of window.cpp: the window is the page's square canvas,
// as many device pixels across as the page shows it at (512 on a desktop
// screen); the page fits it again when the screen turns or the window
// resizes. There is no window class or icon to set, and no main-loop option:
// the page lives on after the game ends.

#include "app/page_web.h"
#include "app/window.h"
#include "render/gl.h"

namespace quill {

void openGameWindow(int& argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(page::canvasSide(), page::canvasSide());
    glutCreateWindow("Quillmere");
    glutPositionWindow(100, 100);
}

}  // namespace quill
