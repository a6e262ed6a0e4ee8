// SPDX-License-Identifier: MIT
// The yardstick for start-up: a bare freeglut program that opens the same
// window as the game, clears it, swaps once and leaves.

#include <GL/freeglut.h>

namespace {

void clearAndSwap() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
    glutLeaveMainLoop();
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(512, 512);
    glutCreateWindow("Quillmere");
    glutPositionWindow(100, 100);
    glutDisplayFunc(clearAndSwap);
    glutMainLoop();
    return 0;
}
