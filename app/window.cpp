// SPDX-License-Identifier: MIT
#include "app/window.h"

#include "app/callbacks.h"
#include "app/window_identity.h"
#include "game/geometry.h"
#include "render/camera.h"
#include "render/gl.h"

namespace quill {

void openGameWindow(int& argc, char** argv) {
    glutInit(&argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(kWindowSize, kWindowSize);
    glutCreateWindow("Quillmere");
    setWindowIdentity();
    glutPositionWindow(100, 100);
}

void openWindowForDrawing(int& argc, char** argv) {
    openGameWindow(argc, argv);
    glutDisplayFunc([] {});  // the toolkit wants one before it handles any event
    for (int i = 0; i < 10; ++i) {
        glutMainLoopEvent();  // the window is mapped and its context made current
    }
    withMusic = false;
    initOnce();
    camera().reshapeView(kWindowSize, kWindowSize);
}

}  // namespace quill
