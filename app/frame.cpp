// SPDX-License-Identifier: MIT
// The frame pass and the screen flow: the one switch on the phase that
// chooses what is drawn, and the one that decides what a mouse button does.

#include "app/callbacks.h"
#include "app/view_camera.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "players/other_side.h"
#include "render/board_scene.h"
#include "render/clock_faces.h"
#include "render/gl.h"
#include "render/screen_panels.h"

namespace quill {

namespace {

// A timed online game's clocks, over the board.
void drawClocks() {
    const OtherSide* side = otherSide();
    const auto clocks = side ? side->clocksAt(OtherSide::Clock::now()) : std::nullopt;
    if (!clocks) {
        return;
    }
    drawClockFaces({clocks->white, clocks->black, clocks->running == online::Side::White,
                    clocks->running == online::Side::Black});
}

}  // namespace

void displayFrame() {
    glPushMatrix();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    switch (gamePhase) {
        case Title:
            screenPanels().drawTitlePanel();
            break;
        case Instructions:
            screenPanels().drawInstructionsPanel();
            break;
        case BlackTurn:
        case WhiteTurn:
        case WhiteWon:
        case BlackWon:
        case Drawn:
            applyViewCamera();
            drawGameScene();
            drawClocks();
            break;
    }
    glutSwapBuffers();
    glPopMatrix();
}

void onMouseButton(int button, int state, int, int) {
    if (state == GLUT_DOWN) {
        switch (gamePhase) {
            case Title:
                gamePhase = Instructions;
                return;
            case Instructions:
                gamePhase = WhiteTurn;
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                return;
            default:
                break;
        }
    }
    if (button != GLUT_LEFT_BUTTON || !isTurnPhase(gamePhase) || otherSideOwnsPresses()) {
        return;
    }
    if (state == GLUT_DOWN) {
        dragSelection.beginDrag();
    } else {
        dragSelection.endDrag();
    }
}

}  // namespace quill
