// SPDX-License-Identifier: MIT
// What each side can still do: the halves of its colour left, read off a
// table of boards, and the bound they set checked over many random games.

#include "game/reach.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "game/move.h"
#include "game/notation.h"

namespace quill {
namespace {

// The board of nine ranks in the notation, won or not.
Board boardOf(const std::string& ranks) {
    std::optional<GamePosition> position = parsePosition(ranks + " w");
    if (!position) {
        position = parsePosition(ranks + " x");
    }
    EXPECT_TRUE(position) << ranks;
    return position ? position->board : Board();
}

const std::string kEmptyRanks =
    "........./........./........./........./........./........./........./........./.........";

struct HalvesCase {
    const char* name;
    std::string ranks;
    int white;
    int black;
};

void PrintTo(const HalvesCase& c, std::ostream* os) {
    *os << c.name;
}

const HalvesCase kHalvesCases[] = {
    {"Opening",
     "BBBBBBBBB/........./........./........./........./........./........./"
     "........./WWWWWWWWW",
     18, 18},
    {"EmptyBoard", kEmptyRanks, 0, 0},
    {"OneWholeDiskIsTwo",
     "........./........./........./....W..../........./........./"
     "........./........./.........",
     2, 0},
    {"OneHalfIsOne",
     "........./........./........./........./....b..../........./"
     "........./........./.........",
     0, 1},
    {"AMixedDiskCountsForBoth",
     "........./........./........./........./....M..../........./"
     "........./........./.........",
     1, 1},
    {"TwoHalvesApartAreEnough",
     "w......../........./........./........./........./........./"
     "........./........./........w",
     2, 0},
    {"HalvesCountWhereverTheyStand",
     "b.......w/........./..M....../........./.W.....B./"
     "........./.....w.../........./B.......b",
     5, 7},
    {"EveryKindOnce",
     "W.B.M.w.b/........./........./........./........./........./"
     "........./........./.........",
     4, 4},
};

class Halves : public ::testing::TestWithParam<HalvesCase> {};

TEST_P(Halves, AreCountedByColourAndDecideWhoCanStillWin) {
    const HalvesCase& c = GetParam();
    const Board cells = boardOf(c.ranks);
    EXPECT_EQ(reachableHalves(cells, WhiteTurn), c.white);
    EXPECT_EQ(reachableHalves(cells, BlackTurn), c.black);
    EXPECT_EQ(canStillWin(cells, WhiteTurn), c.white >= 2);
    EXPECT_EQ(canStillWin(cells, BlackTurn), c.black >= 2);
    EXPECT_EQ(nobodyCanWin(cells), c.white < 2 && c.black < 2);
}

INSTANTIATE_TEST_SUITE_P(Boards, Halves, ::testing::ValuesIn(kHalvesCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PhaseAfterMoveOrDraw, DrawsOnlyWhereNobodyCanWinAndNobodyHasWon) {
    struct Case {
        const char* ranks;
        GamePhase mover;
        GamePhase withDraws;
        GamePhase withoutDraws;
    };
    const Case cases[] = {
        // One half each: nobody can win, whoever moved.
        {"........./........./....w..../........./........./........./........./b......../"
         ".........",
         WhiteTurn, Drawn, BlackTurn},
        {"........./........./....w..../........./........./........./........./b......../"
         ".........",
         BlackTurn, Drawn, WhiteTurn},
        {"........./........./........./........./........./........./........./........./"
         ".........",
         WhiteTurn, Drawn, BlackTurn},
        // One mixed disk: a half of each colour, still nobody.
        {"........./........./........./........./....M..../........./........./........./"
         ".........",
         BlackTurn, Drawn, WhiteTurn},
        // Two black halves: Black can still win, so play goes on.
        {"........./........./....w..../........./........./........./........./b......b./"
         ".........",
         WhiteTurn, BlackTurn, BlackTurn},
        // A win stands first: the board shows a white disk on the top row.
        {"....W..../........./........./........./........./........./........./........./"
         ".........",
         BlackTurn, WhiteWon, WhiteWon},
    };
    for (const Case& c : cases) {
        const Board cells = boardOf(c.ranks);
        EXPECT_EQ(phaseAfterMoveOrDraw(cells, c.mover), c.withDraws) << c.ranks;
        EXPECT_EQ(phaseAfterMove(cells, c.mover), c.withoutDraws) << c.ranks;
    }
}

// Random games, played on past every dead position as the two-player game
// plays: the halves of a colour never grow, and a side that fell below two
// never wins afterwards.
TEST(HalvesBound, NoSideBelowTwoEverWinsLater) {
    std::mt19937_64 rng(24);
    std::uniform_int_distribution<int> anyCell(0, kBoardSize - 1);
    int gamesWithALostChance = 0;
    int movesAfterALostChance = 0;
    for (int game = 0; game < 300; ++game) {
        Board cells;
        GamePhase phase = WhiteTurn;
        bool lost[2] = {false, false};  // White, Black: fell below two
        bool anyLost = false;
        int whiteBefore = reachableHalves(cells, WhiteTurn);
        int blackBefore = reachableHalves(cells, BlackTurn);
        for (int ply = 0; ply < 400 && isTurnPhase(phase);) {
            const CellCoord anchor{anyCell(rng), anyCell(rng)};
            const CellCoord hover{anyCell(rng), anyCell(rng)};
            const CellCoord mirror{2 * anchor.col - hover.col, 2 * anchor.row - hover.row};
            if (!makeMove(cells, phase, anchor, hover, mirror)) {
                continue;
            }
            ++ply;
            const int white = reachableHalves(cells, WhiteTurn);
            const int black = reachableHalves(cells, BlackTurn);
            ASSERT_LE(white, whiteBefore) << "game " << game << " ply " << ply;
            ASSERT_LE(black, blackBefore) << "game " << game << " ply " << ply;
            whiteBefore = white;
            blackBefore = black;
            phase = phaseAfterMove(cells, phase);
            ASSERT_FALSE(lost[0] && phase == WhiteWon) << "game " << game << " ply " << ply;
            ASSERT_FALSE(lost[1] && phase == BlackWon) << "game " << game << " ply " << ply;
            movesAfterALostChance += anyLost;
            lost[0] = lost[0] || white < kHalvesToWin;
            lost[1] = lost[1] || black < kHalvesToWin;
            anyLost = lost[0] || lost[1];
        }
        gamesWithALostChance += anyLost;
    }
    // The property was put to the test: many games went on after a side lost its chance.
    EXPECT_GT(gamesWithALostChance, 50);
    EXPECT_GT(movesAfterALostChance, 5000);
}

}  // namespace
}  // namespace quill
