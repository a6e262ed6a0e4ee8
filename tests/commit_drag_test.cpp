// SPDX-License-Identifier: MIT
// commitDrag as a table: each row sets up a board, a turn and a finished drag,
// and names the cells, phase and console line the release must leave; then
// the endings of games nobody can win any more.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/board.h"
#include "game/console.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "game/notation.h"
#include "game/turn.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

using Cells = std::vector<std::pair<CellCoord, PieceKind>>;

enum Layout { Opening, Bare };  // the opening position, or an empty board

// One row of the table. The test lays out the board, writes setup over it, copies the result as
// the expectation, patches the changed cells into that copy and only then releases the drag. Cells
// are {column, row} with row 0 at the top, so {4, 8} lies in the bottom row.
struct Case {
    const char* name;
    Layout layout;
    Cells setup;
    GamePhase phase;
    CellCoord anchor;
    CellCoord hover;
    Cells changed;  // every cell that must differ from the set-up afterwards
    // A refused drag leaves this equal to phase. A row with no changed cells but a new phase was
    // accepted all the same: EarlierColumnWinsTheScan pulls from two empty cells into an empty
    // anchor, and the move still counts.
    GamePhase after;
    std::string output;
    // The mirror is 2*anchor - hover unless a case gives its own.
    CellCoord mirror = {99, 99};
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Marks the absence of a cell. NoAnchorAfterLeavingInstructions gives it as the mirror too,
// because the default formula would do arithmetic on the marker instead of passing it on.
const CellCoord kNone = {kNoCell, kNoCell};

// A giving cell loses one half, and the anchor becomes what the halves received add up to,
// whatever it held before. In LongDiagonalReachesBothCorners the anchor {4, 4} and hover {0, 0}
// give the mirror {8, 8}: Black drops to HalfBlack, White to HalfWhite, and the anchor becomes
// Mixed. White wins with a whole white disk on row 0 and Black with a whole black one on row 8,
// each opposite the row its disks start on.
const Case kCases[] = {
    // Two-sided pulls.
    {"PullFromHomeRowNeighbour",
     Opening,
     {},
     WhiteTurn,
     {4, 7},
     {4, 8},
     {{{4, 8}, HalfWhite}, {{4, 7}, HalfWhite}},
     BlackTurn,
     "Black's Turn\n"},
    {"LongDiagonalReachesBothCorners",
     Opening,
     {},
     WhiteTurn,
     {4, 4},
     {0, 0},
     {{{0, 0}, HalfBlack}, {{8, 8}, HalfWhite}, {{4, 4}, Mixed}},
     BlackTurn,
     "Black's Turn\n"},
    {"TwoEmptySidesEmptyTheAnchor",
     Opening,
     {{{4, 4}, White}},
     BlackTurn,
     {4, 4},
     {3, 4},
     {{{4, 4}, Empty}},
     WhiteTurn,
     "White's Turn\n"},
    {"AnchorContentIsReplaced",
     Bare,
     {{{4, 4}, White}, {{2, 2}, HalfBlack}, {{6, 6}, HalfBlack}},
     WhiteTurn,
     {4, 4},
     {2, 2},
     {{{4, 4}, Black}, {{2, 2}, Empty}, {{6, 6}, Empty}},
     BlackTurn,
     "Black's Turn\n"},
    {"MixedSidesGiveTheMoversColour",
     Bare,
     {{{3, 3}, Mixed}, {{5, 5}, Mixed}},
     BlackTurn,
     {4, 4},
     {3, 3},
     {{{3, 3}, HalfWhite}, {{5, 5}, HalfWhite}, {{4, 4}, Black}},
     WhiteTurn,
     "White's Turn\n"},
    {"KnightOffsetAlongNoLine",
     Bare,
     {{{6, 5}, Black}, {{2, 3}, HalfWhite}},
     WhiteTurn,
     {4, 4},
     {6, 5},
     {{{6, 5}, HalfBlack}, {{2, 3}, Empty}, {{4, 4}, Mixed}},
     BlackTurn,
     "Black's Turn\n"},
    {"AlongTheTopRow",
     Opening,
     {},
     BlackTurn,
     {4, 0},
     {2, 0},
     {{{2, 0}, HalfBlack}, {{6, 0}, HalfBlack}, {{4, 0}, Black}},
     WhiteTurn,
     "White's Turn\n"},

    // Home-row pulls: only the hover gives, the mirror is ignored.
    {"HomeRowPullTakesOneHalf",
     Opening,
     {{{2, 5}, HalfBlack}},
     BlackTurn,
     {2, 8},
     {2, 5},
     {{{2, 5}, Empty}, {{2, 8}, HalfBlack}},
     WhiteTurn,
     "White's Turn\n"},
    {"HomeRowPullFromTheOppositeHomeRow",
     Opening,
     {},
     BlackTurn,
     {3, 0},
     {5, 8},
     {{{5, 8}, HalfWhite}, {{3, 0}, HalfWhite}},
     WhiteTurn,
     "White's Turn\n"},
    {"HomeRowPullFromEmptyEmptiesTheAnchor",
     Opening,
     {},
     WhiteTurn,
     {6, 8},
     {1, 4},
     {{{6, 8}, Empty}},
     BlackTurn,
     "Black's Turn\n"},
    {"HomeRowPullOfMixedInBlacksTurn",
     Opening,
     {{{0, 3}, Mixed}},
     BlackTurn,
     {0, 0},
     {0, 3},
     {{{0, 3}, HalfWhite}, {{0, 0}, HalfBlack}},
     WhiteTurn,
     "White's Turn\n"},
    {"HomeRowPullIgnoresAStaleMirror",
     Opening,
     {},
     WhiteTurn,
     {4, 8},
     {4, 0},
     {{{4, 0}, HalfBlack}, {{4, 8}, HalfBlack}},
     BlackTurn,
     "Black's Turn\n",
     {3, 3}},
    {"HomeRowPullNeverWins",
     Bare,
     {{{4, 3}, White}},
     WhiteTurn,
     {4, 0},
     {4, 3},
     {{{4, 3}, HalfWhite}, {{4, 0}, HalfWhite}},
     BlackTurn,
     "Black's Turn\n"},

    // Refusals: nothing changes and nothing is printed.
    {"NoAnchorAfterLeavingInstructions",
     Opening,
     {},
     WhiteTurn,
     kNone,
     {3, 3},
     {},
     WhiteTurn,
     "",
     kNone},
    {"ReleasedOnTheAnchor", Opening, {}, WhiteTurn, {4, 4}, {4, 4}, {}, WhiteTurn, ""},
    {"ReleasedOnTheAnchorOnAHomeRow", Opening, {}, BlackTurn, {2, 0}, {2, 0}, {}, BlackTurn, ""},
    {"MirrorPastTheLeftEdge", Opening, {}, WhiteTurn, {0, 4}, {1, 4}, {}, WhiteTurn, ""},
    {"MirrorPastTheRightEdgeOnTheTopRow",
     Opening,
     {},
     BlackTurn,
     {7, 0},
     {5, 0},
     {},
     BlackTurn,
     ""},
    {"HoverInColumnNine", Opening, {}, WhiteTurn, {5, 3}, {9, 3}, {}, WhiteTurn, ""},
    {"HoverInRowNine", Opening, {}, WhiteTurn, {5, 5}, {5, 9}, {}, WhiteTurn, ""},
    {"HomeRowAnchorWithHoverInRowNine", Opening, {}, WhiteTurn, {4, 8}, {4, 9}, {}, WhiteTurn, ""},
    {"HomeRowAnchorInColumnNine", Opening, {}, BlackTurn, {9, 0}, {3, 4}, {}, BlackTurn, ""},
    {"HoverMinusOne", Opening, {}, WhiteTurn, {4, 4}, kNone, {}, WhiteTurn, ""},

    // Wins, whoever moved, scanned column by column.
    {"WhiteWinsByItsOwnMove",
     Bare,
     {{{3, 0}, HalfWhite}, {{5, 0}, HalfWhite}},
     WhiteTurn,
     {4, 0},
     {3, 0},
     {{{3, 0}, Empty}, {{5, 0}, Empty}, {{4, 0}, White}},
     WhiteWon,
     "WHITE WINS!\n"},
    {"BlacksMoveCanMakeWhiteWin",
     Bare,
     {{{3, 0}, HalfWhite}, {{5, 0}, HalfWhite}},
     BlackTurn,
     {4, 0},
     {5, 0},
     {{{3, 0}, Empty}, {{5, 0}, Empty}, {{4, 0}, White}},
     WhiteWon,
     "WHITE WINS!\n"},
    {"BlackWinsByItsOwnMove",
     Bare,
     {{{3, 8}, HalfBlack}, {{5, 8}, HalfBlack}},
     BlackTurn,
     {4, 8},
     {3, 8},
     {{{3, 8}, Empty}, {{5, 8}, Empty}, {{4, 8}, Black}},
     BlackWon,
     "BLACK WINS!\n"},
    {"WhitesMoveCanMakeBlackWin",
     Bare,
     {{{0, 8}, HalfBlack}, {{2, 8}, Black}},
     WhiteTurn,
     {1, 8},
     {0, 8},
     {{{0, 8}, Empty}, {{2, 8}, HalfBlack}, {{1, 8}, Black}},
     BlackWon,
     "BLACK WINS!\n"},
    {"MixedOnTheGoalRowDoesNotWin",
     Bare,
     {{{3, 0}, HalfWhite}, {{5, 0}, HalfBlack}},
     WhiteTurn,
     {4, 0},
     {3, 0},
     {{{3, 0}, Empty}, {{5, 0}, Empty}, {{4, 0}, Mixed}},
     BlackTurn,
     "Black's Turn\n"},
    {"EarlierColumnWinsTheScan",
     Bare,
     {{{6, 0}, White}, {{2, 8}, Black}},
     WhiteTurn,
     {4, 4},
     {3, 4},
     {},
     BlackWon,
     "BLACK WINS!\n"},
    {"WhiteIsTestedFirstInAColumn",
     Bare,
     {{{3, 0}, White}, {{3, 8}, Black}},
     BlackTurn,
     {4, 4},
     {3, 4},
     {},
     WhiteWon,
     "WHITE WINS!\n"},
};

class CommitDragTest : public ::testing::TestWithParam<Case> {
protected:
    // The release works on the global board and gamePhase, so the game is put back after each row,
    // failed ones included, and no later test inherits a half-played position.
    void TearDown() override { testing::startFreshGame(); }
};

// Reads the whole board into a map, so that two boards compare in one EXPECT_EQ and a mismatch
// prints slots with their kinds. The expectation is patched through the same slotOf, so both sides
// agree on the keys.
std::map<int, PieceKind> snapshot(const Board& b) {
    std::map<int, PieceKind> cells;
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            cells[Board::slotOf({col, row})] = b.kindAt({col, row});
        }
    }
    return cells;
}

TEST_P(CommitDragTest, LeavesTheExpectedBoardPhaseAndLine) {
    const Case& c = GetParam();
    board = Board();
    if (c.layout == Bare) {
        // Splits a slot into column and row by remainder and quotient: with nine columns, slot 40
        // becomes {4, 4} and slot 80 the last cell, {8, 8}.
        for (int slot = 0; slot < kCellCount; ++slot) {
            board.setKindAt({slot % kBoardSize, slot / kBoardSize}, Empty);
        }
    }
    for (const auto& [cell, kind] : c.setup) {
        board.setKindAt(cell, kind);
    }
    // Taken after the set-up and before the drag, then patched with the changed cells alone. A
    // cell the release touches outside that list shows up as a difference, which is how the
    // refusals prove that nothing moved.
    std::map<int, PieceKind> expected = snapshot(board);
    for (const auto& [cell, kind] : c.changed) {
        expected[Board::slotOf(cell)] = kind;
    }

    gamePhase = c.phase;
    // A local drag filled in by hand, not the game's own dragSelection, so that records such as an
    // off-board hover or a missing anchor reach commitDrag without passing through the pointer
    // callbacks.
    DragSelection drag;
    drag.anchorCol = c.anchor.col;
    drag.anchorRow = c.anchor.row;
    drag.hoverCol = c.hover.col;
    drag.hoverRow = c.hover.row;
    // A column of 99 alone marks a mirror the row left out. With anchor {0, 4} and hover {1, 4}
    // the formula gives {-1, 4}, which is stored as it is, because refusing it is commitDrag's
    // job.
    const bool defaultMirror = c.mirror.col == 99;
    drag.mirrorCol = defaultMirror ? 2 * c.anchor.col - c.hover.col : c.mirror.col;
    drag.mirrorRow = defaultMirror ? 2 * c.anchor.row - c.hover.row : c.mirror.row;

    ::testing::internal::CaptureStdout();
    drag.commitDrag();
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(snapshot(board), expected);
    EXPECT_EQ(gamePhase, c.after);
    EXPECT_EQ(output, c.output);
}

// The row's name becomes the last part of the test's name, so names must be unique within the
// table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Moves, CommitDragTest, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Games with another side end, drawn, once nobody can win any more, and say
// so on standard error; the two-player game at one mouse plays on, silent.
struct DeadCase {
    const char* name;
    // Nine rows from the top, separated by slashes, then the side to move. A capital is a whole
    // disk and a small letter a half, w for White and b for Black; M is mixed and a dot is empty.
    // With w...B.... as the fifth row, a white half is at {0, 4} and a black disk at {4, 4}.
    const char* position;
    bool deadGamesEnd;
    CellCoord anchor;
    CellCoord hover;
    GamePhase after;
    std::string output;
    std::string notes;
};

void PrintTo(const DeadCase& c, std::ostream* os) {
    *os << c.name;
}

// Has to be defined above kDeadCases: both are built at program start in the order they appear,
// and the rows copy this string.
const std::string kDrawn = std::string(kDrawnLine) + "\n";

// In these rows a side can no longer win once it is down to one half, a whole disk counting as two
// and a mixed one as one for each side. Except in the winning row, anchor {4, 4} and hover {3, 4}
// give the mirror {5, 4}; both givers are empty, so the drag just wipes the anchor. In
// BothAtOnceIsADraw that takes each side from two halves to one.
const DeadCase kDeadCases[] = {
    // White has one half; White empties e5, Black's last two halves.
    {"TheLastHalvesGoAndTheGameIsDrawn",
     "........./........./........./........./w...B..../........./........./........./......... w",
     true,
     {4, 4},
     {3, 4},
     Drawn,
     "",
     kDrawn},
    {"TheTwoPlayerGamePlaysOn",
     "........./........./........./........./w...B..../........./........./........./......... w",
     false,
     {4, 4},
     {3, 4},
     BlackTurn,
     "Black's Turn\n",
     ""},
    // Black empties White's last disk while keeping its own: White is told.
    {"ASideLosesItsLastChance",
     "........./........./........./........./B...W..../........./........./........./......... b",
     true,
     {4, 4},
     {3, 4},
     WhiteTurn,
     "White's Turn\n",
     std::string(kWhiteCannotWinLine) + "\n"},
    {"AndBlackIsToldToo",
     "........./........./........./........./W...B..../........./........./........./......... w",
     true,
     {4, 4},
     {3, 4},
     BlackTurn,
     "Black's Turn\n",
     std::string(kBlackCannotWinLine) + "\n"},
    {"TheTwoPlayerGameSaysNothing",
     "........./........./........./........./B...W..../........./........./........./......... b",
     false,
     {4, 4},
     {3, 4},
     WhiteTurn,
     "White's Turn\n",
     ""},
    // White had lost its chance before this move: nothing more is said.
    {"ALostChanceIsToldOnce",
     "........./........./........./........./B.w.B..../........./........./........./......... w",
     true,
     {4, 4},
     {3, 4},
     BlackTurn,
     "Black's Turn\n",
     ""},
    // Both lose their chance with one mixed disk: the draw alone is told.
    {"BothAtOnceIsADraw",
     "........./........./........./........./w...M...b/........./........./........./......... b",
     true,
     {4, 4},
     {3, 4},
     Drawn,
     "",
     kDrawn},
    // A move that wins is a win, halves or not.
    {"AWinIsAWin",
     "...w.w.../........./........./........./........./........./........./........./......... w",
     true,
     {4, 0},
     {3, 0},
     WhiteWon,
     "WHITE WINS!\n",
     ""},
};

class DeadGameTest : public ::testing::TestWithParam<DeadCase> {
protected:
    // The switch is global, so it goes back off after each row. Left on, CommitDragTest rows that
    // play on with one half of each colour, such as MixedOnTheGoalRowDoesNotWin, could end as
    // draws.
    void TearDown() override { deadGamesEnd = false; }
};

TEST_P(DeadGameTest, EndsDrawnOnlyWhereDeadGamesEnd) {
    const DeadCase& c = GetParam();
    std::optional<GamePosition> position = parsePosition(c.position);
    // Must be an ASSERT, since the optional is dereferenced next and a position that does not
    // parse has to stop the row here.
    ASSERT_TRUE(position) << c.position;
    board = position->board;
    gamePhase = position->phase;
    deadGamesEnd = c.deadGamesEnd;
    DragSelection drag;
    drag.anchorCol = c.anchor.col;
    drag.anchorRow = c.anchor.row;
    drag.hoverCol = c.hover.col;
    drag.hoverRow = c.hover.row;
    drag.mirrorCol = 2 * c.anchor.col - c.hover.col;
    drag.mirrorRow = 2 * c.anchor.row - c.hover.row;

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    drag.commitDrag();
    const std::string notes = ::testing::internal::GetCapturedStderr();
    const std::string output = ::testing::internal::GetCapturedStdout();

    // The cells are not compared here; CommitDragTest covers what a drag does to them.
    EXPECT_EQ(gamePhase, c.after);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(Moves, DeadGameTest, ::testing::ValuesIn(kDeadCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace quill
