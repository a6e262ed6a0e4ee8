// SPDX-License-Identifier: MIT
// The frame pass and the mouse-button screen flow in a real window.

#include <gtest/gtest.h>

#include "app/callbacks.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "input/pointer_state.h"
#include "render/gl.h"
#include "render/screen_panels.h"
#include "support/fresh_game.h"
#include "support/gl_window.h"

namespace quill {
namespace {

using testing::closeTo;

// Calls the mouse and display callbacks directly and checks what they leave in the global phase,
// the drag record, the console output and a read-back pixel. The phase and drag record outlive a
// test, so they are reset before and after each one. Each screen image has a single colour of its
// own, which tells the screens apart. Motion has to be sent before a press, because the press
// takes its cell from the tracked pointer and not from its own arguments.
class ScreenFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loading also replaces the shared panels, so a rectangle set by one test does not reach
        // the next. It keeps the phase it finds; the reset after it brings back Title.
        testing::loadFixtureArt(art);
        testing::startFreshGame();
    }
    void TearDown() override { testing::startFreshGame(); }

    // Draws a frame and reads what it showed: the software renderer keeps the
    // swapped picture in the back buffer.
    static testing::Rgba frameCentre() {
        displayFrame();
        // Pixel 256 falls in strip 256 * 9 / 512 = 4 on both axes, the middle cell, which holds no
        // disk in the opening position, so in play the background shows here.
        return testing::pixelAt(256, 256);
    }

    testing::FixtureArt art;
};

TEST_F(ScreenFlowTest, AnyButtonLeadsFromTitleThroughInstructionsToWhitesTurn) {
    EXPECT_PRED2(closeTo, frameCentre(), art.solid.at("titlescreen.png"));
    onMouseButton(GLUT_RIGHT_BUTTON, GLUT_UP, 0, 0);  // a release does nothing
    EXPECT_EQ(gamePhase, Title);
    onMouseButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    EXPECT_EQ(gamePhase, Instructions);
    EXPECT_PRED2(closeTo, frameCentre(), art.solid.at("instructions.png"));
    onMouseButton(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 0, 0);
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_FALSE(dragSelection.dragging) << "the press that starts play starts no drag";
    EXPECT_PRED2(closeTo, frameCentre(), art.solid.at("background.png"));
}

TEST_F(ScreenFlowTest, TheReleaseAfterLeavingTheInstructionsMakesNoMove) {
    onPassiveMotion(256, 420);
    gamePhase = Instructions;
    ::testing::internal::CaptureStdout();
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 256, 420);
    // The press has already switched to WhiteTurn, where a left release can end a drag, so only
    // the missing anchor keeps this one from making a move.
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 256, 420);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_FALSE(dragSelection.hasAnchor());
}

TEST_F(ScreenFlowTest, OnlyTheLeftButtonDragsInATurn) {
    gamePhase = WhiteTurn;
    onPassiveMotion(256, 420);  // (4, 7)
    onMouseButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    onMouseButton(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 0, 0);
    EXPECT_FALSE(dragSelection.dragging);
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 999, 999);  // the press's own position is not used
    EXPECT_EQ(dragSelection.anchor(), (CellCoord{4, 7}));
    // 470 * 9 / 512 gives row 8, so the drag runs from (4, 7) to (4, 8), with (4, 6) as the mirror
    // cell.
    onMouseMotion(256, 470);
    ::testing::internal::CaptureStdout();
    onMouseButton(GLUT_RIGHT_BUTTON, GLUT_UP, 0, 0);
    EXPECT_TRUE(dragSelection.dragging);
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
    EXPECT_EQ(gamePhase, BlackTurn);
}

TEST_F(ScreenFlowTest, NothingHappensAfterAWin) {
    for (GamePhase won : {WhiteWon, BlackWon}) {
        gamePhase = won;
        onPassiveMotion(256, 420);
        ::testing::internal::CaptureStdout();
        for (int button : {GLUT_LEFT_BUTTON, GLUT_MIDDLE_BUTTON, GLUT_RIGHT_BUTTON}) {
            onMouseButton(button, GLUT_DOWN, 0, 0);
            onMouseMotion(256, 470);
            onMouseButton(button, GLUT_UP, 0, 0);
        }
        // Reading also ends the capture; GoogleTest allows one stdout capture at a time, so the
        // next round depends on this.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(gamePhase, won);
        EXPECT_FALSE(dragSelection.dragging);
        EXPECT_EQ(dragSelection.hover(), (CellCoord{4, 8}));  // still tracked
        EXPECT_PRED2(closeTo, frameCentre(), art.solid.at("background.png"));
    }
}

TEST_F(ScreenFlowTest, EveryFrameRestoresTheMatrixStack) {
    GLint before = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    GLfloat viewBefore[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, viewBefore);
    for (GamePhase phase : {Title, Instructions, WhiteTurn, BlackTurn, WhiteWon, BlackWon}) {
        gamePhase = phase;
        for (int frame = 0; frame < 3; ++frame) {
            displayFrame();
        }
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, before);
        // Equal depth only proves that pushes and pops balance; the top matrix could still have
        // been altered in place, so its values are compared too.
        GLfloat view[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, view);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(view[i], viewBefore[i]);
        }
    }
}

TEST_F(ScreenFlowTest, PanelsCoverTheRectangleInWholeUnits) {
    ScreenPanels& panels = screenPanels();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    panels.drawTitlePanel();
    EXPECT_PRED2(closeTo, testing::pixelAt(2, 2), art.solid.at("titlescreen.png"));
    panels.setPanelRect(75, 37.45, 0, -37.45);  // 74.9 wide draws 74 wide
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    panels.drawTitlePanel();
    // With 75 units across 512 pixels, a unit is about 6.8 pixels. Drawing the full 74.9 would
    // leave a gap of a third of a pixel and cover x = 2.
    EXPECT_PRED2(closeTo, testing::pixelAt(2, 256), testing::kClearWhite);
    EXPECT_PRED2(closeTo, testing::pixelAt(256, 2), art.solid.at("titlescreen.png"));
    panels.setPanelRect(0, -37.5, 75, 37.5);  // given the wrong way round: the same picture
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    panels.drawTitlePanel();
    EXPECT_PRED2(closeTo, testing::pixelAt(2, 2), art.solid.at("titlescreen.png"));
    panels.setPanelRect(75, 37.5, 0, -37.5);
}

}  // namespace
}  // namespace quill
