// SPDX-License-Identifier: MIT
// The computer's turn in the running game, without a window: the search on
// its thread, the move shown as a drag in progress, the release through the
// mouse's path, and the player's presses and pointer while it plays.

#include "players/computer_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/callbacks.h"
#include "app/turn_cursor.h"
#include "engine/level.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "game/move.h"
#include "input/pointer_state.h"
#include "render/gl.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

using Clock = ComputerPlayer::Clock;
using namespace std::chrono_literals;

// The window pixel at the centre of a cell, as the pointer callbacks take it.
int pixelOf(int cell) {
    // The cell's left edge plus half a cell, in whole pixels. Multiplying before dividing keeps
    // the rounding from growing with the cell number. If the window were 900 pixels wide, cell 4
    // would give 400 + 50 = 450.
    return cell * kWindowSize / kBoardSize + kWindowSize / (2 * kBoardSize);
}

class ComputerTurn : public ::testing::Test {
protected:
    // Where these tests make a computer it plays Black, so its turn has already begun when the
    // test starts.
    void SetUp() override { testing::startFreshGame(BlackTurn); }
    // Takes away a computer that startComputerPlayer put in as the other side, so that the hooks
    // do not go on playing for it in the next test.
    void TearDown() override {
        setOtherSide(nullptr);
        testing::startFreshGame();
    }

    // Steps the computer at `now` until its move is shown.
    static void untilShown(ComputerPlayer& computer, Clock::time_point now) {
        // Passing the same instant at each step fixes when the showing begins, however long the
        // search takes; the sleeps give the search thread real time. The wait has no limit, so the
        // computer must be the one to move.
        while (!computer.isShowingMove()) {
            computer.update(now);
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST_F(ComputerTurn, ShowsItsMoveAsADragThenReleasesItAsTheMouseDoes) {
    engine::Searcher searcher(16);
    // Works out the move separately for comparison. The two agree only while ComputerPlayer seeds
    // a mt19937_64 with its seed, here 1, and hands the first number drawn to chooseMove, and
    // while easy repeats its move for the same seed.
    const engine::ComputerMove expected =
        engine::chooseMove(searcher, Board(), BlackTurn, engine::Level::Easy, std::mt19937_64(1)());
    onPassiveMotion(pixelOf(2), pixelOf(5));  // the player's pointer rests on (2, 5)

    ComputerPlayer computer(BlackTurn, engine::Level::Easy, 1);
    EXPECT_TRUE(computer.isToMove());
    const Clock::time_point start = Clock::now();
    untilShown(computer, start);

    EXPECT_TRUE(dragSelection.dragging);
    EXPECT_EQ(dragSelection.anchor(), expected.anchor);
    EXPECT_EQ(dragSelection.hover(), expected.hover);
    EXPECT_EQ(dragSelection.mirror(), expected.mirror);
    const WorldPoint hoverCentre = cellCentre(expected.hover.col, expected.hover.row);
    EXPECT_EQ(dragSelection.pointerX, hoverCentre.x);
    EXPECT_EQ(dragSelection.pointerY, hoverCentre.y);
    EXPECT_TRUE(dragSelection.invariantsHold());

    ::testing::internal::CaptureStdout();
    // One millisecond short of kShowFor the drag must still stand, and at exactly kShowFor it is
    // made. The times are passed in, so the test does not have to wait them out.
    computer.update(start + ComputerPlayer::kShowFor - 1ms);
    EXPECT_EQ(gamePhase, BlackTurn) << "shown for the whole time before it is made";
    EXPECT_TRUE(dragSelection.dragging);
    computer.update(start + ComputerPlayer::kShowFor);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "White's Turn\n");

    Board after;
    // Replays the expected drag on a new opening board through makeMove, so the released move is
    // checked against the game's rules, cell by cell.
    ASSERT_TRUE(makeMove(after, BlackTurn, expected.anchor, expected.hover, expected.mirror));
    for (int slot = 0; slot < kCellCount; ++slot) {
        const CellCoord cell = {slot % kBoardSize, slot / kBoardSize};
        EXPECT_EQ(board.kindAt(cell), after.kindAt(cell)) << cell.col << ", " << cell.row;
    }
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_FALSE(dragSelection.dragging);
    EXPECT_FALSE(dragSelection.hasAnchor());
    EXPECT_EQ(dragSelection.hover(), (CellCoord{2, 5})) << "the hover is the player's again";
    EXPECT_FALSE(computer.isToMove());
}

TEST_F(ComputerTurn, DoesNothingOnThePlayersTurnOrOnceTheGameIsWon) {
    for (GamePhase phase : {WhiteTurn, WhiteWon, BlackWon, Title, Instructions}) {
        gamePhase = phase;
        ComputerPlayer computer(BlackTurn, engine::Level::Normal, 1);
        ::testing::internal::CaptureStdout();
        // The steps run from 0 to 1900 ms ahead of the clock without waiting, so a move that was
        // merely delayed would show too.
        for (int step = 0; step < 20; ++step) {
            computer.update(Clock::now() + step * 100ms);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(computer.isToMove());
        EXPECT_FALSE(computer.isShowingMove());
        EXPECT_EQ(gamePhase, phase);
        EXPECT_FALSE(dragSelection.dragging);
    }
}

TEST_F(ComputerTurn, ASearchUnderWayStopsWhenThePlayerGoes) {
    ::testing::internal::CaptureStdout();
    {
        // The inner block destroys the computer while its search may still be running. The capture
        // surrounds the block, so a turn line printed on the way out would be caught.
        ComputerPlayer computer(BlackTurn, engine::Level::Hard, 1);
        computer.update(Clock::now());  // the search starts, and is left running
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gamePhase, BlackTurn);
    EXPECT_FALSE(dragSelection.dragging);
}

// The hooks the callbacks call, in a game against the computer: presses and
// releases do nothing on its turn, and while its move is shown the pointer is
// tracked but the drag record is left to the computer.
TEST_F(ComputerTurn, ThePlayerCannotMoveForItButThePointerIsTracked) {
    startComputerPlayer(BlackTurn, engine::Level::Easy);
    EXPECT_TRUE(otherSideOwnsPresses());
    onPassiveMotionBesideOtherSide(pixelOf(4), pixelOf(4));
    // The button's own coordinates play no part: a press starts from the hovered cell, as the end
    // of this test shows when the same call with 0, 0 anchors at {6, 2}.
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    EXPECT_FALSE(dragSelection.dragging) << "a press on the computer's turn begins no drag";
    EXPECT_EQ(dragSelection.hover(), (CellCoord{4, 4})) << "the pointer is tracked while it thinks";

    while (!dragSelection.dragging) {
        playOtherSide();
        std::this_thread::sleep_for(1ms);
    }
    const DragSelection shown = dragSelection;
    onMouseMotionBesideOtherSide(pixelOf(7), pixelOf(1));
    onPassiveMotionBesideOtherSide(pixelOf(6), pixelOf(2));
    ::testing::internal::CaptureStdout();
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the player cannot release it";
    EXPECT_EQ(dragSelection.anchor(), shown.anchor());
    EXPECT_EQ(dragSelection.hover(), shown.hover());
    EXPECT_EQ(dragSelection.pointerX, shown.pointerX);
    EXPECT_EQ(dragSelection.mirrorPointerY, shown.mirrorPointerY);

    ::testing::internal::CaptureStdout();
    while (gamePhase == BlackTurn) {
        playOtherSide();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "White's Turn\n");
    EXPECT_FALSE(otherSideOwnsPresses());
    // The passive motion to {6, 2} came after the drag motion to {7, 1}, so the later position is
    // the one to come back.
    EXPECT_EQ(dragSelection.hover(), (CellCoord{6, 2})) << "where the pointer went meanwhile";
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    EXPECT_TRUE(dragSelection.dragging) << "on the player's turn a press begins a drag";
    EXPECT_EQ(dragSelection.anchor(), (CellCoord{6, 2}));
}

// The cursor as the idle callback sets it, step by step through a computer's
// turn: the wait cursor once, as its turn begins, and the normal one once, as
// its move is made. A press on its turn, released after its move, does nothing.
TEST_F(ComputerTurn, WaitCursorFromItsTurnToItsMoveAndAPressThenIsIgnored) {
    using Shape = TurnCursor::Shape;
    TurnCursor cursor;
    std::vector<Shape> set;
    auto idle = [&] {
        // The other side plays before the cursor is asked, so the step that makes the move also
        // brings back the normal cursor. A shape comes back only when it changes, so repeated
        // steps add nothing to set.
        playOtherSide();
        if (const auto shape = cursor.change(otherSideKeepsPlayerWaiting())) {
            set.push_back(*shape);
        }
    };
    // Replaces the fixture's start: White, the player, goes first so that the beginning of the
    // computer's turn can be observed.
    testing::startFreshGame(WhiteTurn);
    startComputerPlayer(BlackTurn, engine::Level::Easy);
    idle();
    EXPECT_TRUE(set.empty()) << "the player's turn: the cursor stays as it is";

    // The player's pull has anchor {4, 7}, hover {4, 8} and the empty mirror {4, 6}, and leaves a
    // white half on both the anchor and the hover.
    onPassiveMotionBesideOtherSide(pixelOf(4), pixelOf(7));
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    onMouseMotionBesideOtherSide(pixelOf(4), pixelOf(8));
    ::testing::internal::CaptureStdout();
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Black's Turn\n");
    idle();
    EXPECT_EQ(set, std::vector<Shape>{Shape::Wait}) << "its turn has begun";

    onPassiveMotionBesideOtherSide(pixelOf(2), pixelOf(6));
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);  // held through its move
    const Board before = board;
    ::testing::internal::CaptureStdout();
    bool keptWhileItPlays = true;
    while (gamePhase == BlackTurn) {
        // Tested before the idle step, so the last step, which adds Normal, does not count against
        // it.
        keptWhileItPlays = keptWhileItPlays && set == std::vector<Shape>{Shape::Wait};
        idle();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "White's Turn\n");
    EXPECT_TRUE(keptWhileItPlays) << "set once, and kept while it thinks and shows its move";
    EXPECT_EQ(set, (std::vector<Shape>{Shape::Wait, Shape::Normal}))
        << "the normal cursor in the idle step that makes its move";

    const Board afterItsMove = board;
    ::testing::internal::CaptureStdout();
    // The press began no drag, so moving and letting go has nothing to commit, even though it is
    // now the player's turn.
    onMouseMotionBesideOtherSide(pixelOf(2), pixelOf(4));
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
    idle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "")
        << "the release of that press makes no move";
    EXPECT_EQ(gamePhase, WhiteTurn);
    EXPECT_FALSE(dragSelection.dragging);
    for (int slot = 0; slot < kCellCount; ++slot) {
        const CellCoord cell = {slot % kBoardSize, slot / kBoardSize};
        EXPECT_EQ(board.kindAt(cell), afterItsMove.kindAt(cell));
    }
    // Read from the copy made before the computer replied, because the reply may change {4, 7}.
    EXPECT_EQ(before.kindAt({4, 7}), HalfWhite) << "the player's own move was made";
}

TEST_F(ComputerTurn, WithoutAComputerTheHooksAreTheGamesOwn) {
    EXPECT_FALSE(otherSideOwnsPresses());
    ::testing::internal::CaptureStdout();
    playOtherSide();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    onPassiveMotionBesideOtherSide(pixelOf(3), pixelOf(6));
    EXPECT_EQ(dragSelection.hover(), (CellCoord{3, 6}));
    onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
    // With the anchor at {3, 6} and the hover at {3, 7}, the mirror's row is 2 * 6 - 7 = 5.
    onMouseMotionBesideOtherSide(pixelOf(3), pixelOf(7));
    EXPECT_TRUE(dragSelection.dragging);
    EXPECT_EQ(dragSelection.mirror(), (CellCoord{3, 5}));
}

}  // namespace
}  // namespace quill
