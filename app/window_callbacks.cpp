// SPDX-License-Identifier: MIT
// Window-level callbacks: reshape, display, idle, keys and close.

#include "app/callbacks.h"
#include "app/turn_cursor.h"
#include "app/view_camera.h"
#include "players/other_side.h"
#include "render/gl.h"
#include "render/sprites.h"

namespace quill {
namespace {

constexpr unsigned char kEscape = 27;

void showWhosePressesCount() {
    static TurnCursor cursor;
    if (const auto shape = cursor.change(otherSideKeepsPlayerWaiting())) {
        glutSetCursor(*shape == TurnCursor::Shape::Wait ? GLUT_CURSOR_WAIT : GLUT_CURSOR_INHERIT);
    }
}

}  // namespace

void onReshape(int width, int height) {
    reshapeToView(width, height);
}

void onDisplay() {
    displayFrame();
}

void onIdle() {
    if (glutGetWindow() != 0) {
        playOtherSide();
        showWhosePressesCount();
        glutPostRedisplay();
    }
}

void onKey(unsigned char key, int, int) {
    if (key == kEscape) {
        glutDestroyWindow(glutGetWindow());
    } else {
        keyForOtherSide(key);  // an online game's offers
    }
}

void ignoreKeyEvent(unsigned char, int, int) {}
void ignoreSpecialKeyEvent(int, int, int) {}

void onClose() {
    spriteSetHolder.reset();
    // Nothing may run after the window is gone: stop redrawing and leave the loop.
    glutIdleFunc(nullptr);
    glutLeaveMainLoop();
}

}  // namespace quill
