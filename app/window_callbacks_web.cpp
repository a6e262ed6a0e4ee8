// SPDX-License-Identifier: MIT
// The browser's twin of window_callbacks.cpp. A page cannot close itself, so
// Escape ends the game instead: the music and the computer stop, the canvas
// takes no more input and draws no more frames, and the page says how to
// start a new game.

#include <emscripten.h>

#include "app/callbacks.h"
#include "app/page_web.h"
#include "app/turn_cursor.h"
#include "app/view_camera.h"
#include "players/other_side.h"
#include "render/gl.h"
#include "render/sprites.h"
#include "sound/music_player.h"

namespace quill {
namespace {

constexpr unsigned char kEscape = 27;
bool gameEnded = false;

void showWhosePressesCount() {
    static TurnCursor cursor;
    if (const auto shape = cursor.change(otherSideKeepsPlayerWaiting())) {
        glutSetCursor(*shape == TurnCursor::Shape::Wait ? GLUT_CURSOR_WAIT : GLUT_CURSOR_INHERIT);
    }
}

}  // namespace

void onReshape(int width, int height) {
    fitToView(width, height);
}

void onDisplay() {
    displayFrame();
    page::frameDrawn();
}

void onIdle() {
    if (!gameEnded) {
        playOtherSide();
        showWhosePressesCount();
        if (const OtherSide* side = otherSide()) {
            page::showClocks(side->clocksAt(OtherSide::Clock::now()));
        }
        glutPostRedisplay();
    }
}

void onKey(unsigned char key, int, int) {
    if (key == kEscape && !gameEnded) {
        onClose();
    } else if (!gameEnded) {
        keyForOtherSide(key);  // an online game's offers
    }
}

// The page's buttons for an online game's offers press the keys.
extern "C" EMSCRIPTEN_KEEPALIVE void quillPressKey(int key) {
    onKey(static_cast<unsigned char>(key), 0, 0);
}

void ignoreKeyEvent(unsigned char, int, int) {}
void ignoreSpecialKeyEvent(int, int, int) {}

void onClose() {
    gameEnded = true;
    glutIdleFunc(nullptr);
    glutDisplayFunc([] {});  // the last frame stays on the canvas
    glutMouseFunc(nullptr);
    glutMotionFunc(nullptr);
    glutPassiveMotionFunc(nullptr);
    glutKeyboardFunc(nullptr);
    setOtherSide(nullptr);
    musicPlayer().stopMusic();
    spriteSetHolder.reset();
    glutSetCursor(GLUT_CURSOR_INHERIT);
    page::showGameEnded();
}

}  // namespace quill
