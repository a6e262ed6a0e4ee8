// SPDX-License-Identifier: MIT
// The engine as tables: how many moves it finds from fixed positions, the win
// in one it takes and the loss in one it stops, and the same move every time
// at a fixed depth. The running game's Board and makeMove are the yardstick.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/evaluation.h"
#include "engine/level.h"
#include "engine/moves.h"
#include "engine/position.h"
#include "engine/search.h"
#include "engine/split_mix.h"
#include "game/board.h"
#include "game/move.h"
#include "game/reach.h"

namespace quill::engine {
namespace {

using Cells = std::vector<std::pair<CellCoord, PieceKind>>;

enum Base { Opening, Bare };  // the opening layout, or an empty board

Board boardOf(Base base, const Cells& cells) {
    Board board;
    if (base == Bare) {
        for (int slot = 0; slot < kCellCount; ++slot) {
            board.setKindAt({slot % kBoardSize, slot / kBoardSize}, Empty);
        }
    }
    for (const auto& [cell, kind] : cells) {
        board.setKindAt(cell, kind);
    }
    return board;
}

using Snapshot = std::array<int, kCellCount>;

// The kinds of a Board or a Position, slot by slot.
template <typename BoardLike>
Snapshot snapshot(const BoardLike& board) {
    Snapshot cells{};
    for (int slot = 0; slot < kCellCount; ++slot) {
        cells[slot] = board.kindAt({slot % kBoardSize, slot / kBoardSize});
    }
    return cells;
}

// Every drag from every cell to every cell, made by `mover` on a copy of the
// game's Board: `visit` sees the board each accepted one leaves.
template <typename Visit>
void forEachDragMade(const Board& board, GamePhase mover, Visit visit) {
    for (int a = 0; a < kCellCount; ++a) {
        for (int h = 0; h < kCellCount; ++h) {
            const CellCoord anchor = {a % kBoardSize, a / kBoardSize};
            const CellCoord hover = {h % kBoardSize, h / kBoardSize};
            const CellCoord mirror = {2 * anchor.col - hover.col, 2 * anchor.row - hover.row};
            Board after = board;
            if (makeMove(after, mover, anchor, hover, mirror)) {
                visit(after);
            }
        }
    }
}

// The distinct boards the accepted drags leave.
std::set<Snapshot> boardsReachable(const Board& board, GamePhase mover) {
    std::set<Snapshot> reached;
    forEachDragMade(board, mover, [&](const Board& after) { reached.insert(snapshot(after)); });
    return reached;
}

// True when `player` could win with one drag on `board`.
bool canWinInOne(const Board& board, GamePhase player) {
    const GamePhase wins = player == WhiteTurn ? WhiteWon : BlackWon;
    bool won = false;
    forEachDragMade(board, player, [&](const Board& after) {
        won = won || phaseAfterMove(after, player) == wins;
    });
    return won;
}

GamePhase other(GamePhase turn) {
    return turn == WhiteTurn ? BlackTurn : WhiteTurn;
}
GamePhase winFor(GamePhase turn) {
    return turn == WhiteTurn ? WhiteWon : BlackWon;
}

// Names each row in the test output.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

// --- Move counts ---------------------------------------------------------------

struct CountCase {
    const char* name;
    Base base;
    Cells cells;
    GamePhase mover;
    std::size_t moves;  // distinct boards the player to move can leave
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

// The opening, by hand (f(c) = 2 min(c, 8 - c) + 1 cells lie on a line
// through column c with their mirror on the board, 41 over the nine columns):
//   1    every drag that moves nothing, the board left as it is;
//   246  a disk of a home row gives a half to an empty anchor three rows in or
//        fewer, the mirror empty: 41 hover-anchor pairs a row, 3 rows, 2 sides;
//   41   a black disk and a white disk both give to an anchor on the middle row;
//   32   two disks of a home row give along it (the anchor keeps its colour):
//        16 pairs of the same parity in each row;
//   180  a home-row anchor takes a half from a disk of the other home row (81
//        a row), or is emptied from an empty cell (9 a row).
// 1 + 246 + 41 + 32 + 180 = 500.
//
// One whole disk in the middle of an empty board: emptied as an anchor (1),
// giving a half to one of the 24 anchors whose mirror stays on the board (24)
// or to one of the 18 home-row anchors (18), and the board left as it is (1): 44.
//
// One half at (1, 1): emptied (1), moved to the 15 anchors of columns and rows
// 1 to 4 but its own (15) or to a home row (18), left as it is (1): 35.
const CountCase kCountCases[] = {
    {"Opening", Opening, {}, WhiteTurn, 500},
    {"OpeningWithBlackToMove", Opening, {}, BlackTurn, 500},
    {"EmptyBoard", Bare, {}, WhiteTurn, 1},
    {"OneWholeDiskInTheMiddle", Bare, {{{4, 4}, White}}, WhiteTurn, 44},
    {"OneHalfNearACorner", Bare, {{{1, 1}, HalfWhite}}, BlackTurn, 35},
    {"MidGame",
     Opening,
     {{{3, 0}, HalfWhite},
      {{5, 0}, Empty},
      {{0, 0}, Mixed},
      {{2, 8}, HalfBlack},
      {{6, 8}, Empty},
      {{4, 4}, White},
      {{4, 5}, HalfBlack},
      {{2, 3}, Mixed},
      {{6, 6}, Black}},
     WhiteTurn,
     589},
    {"MidGameBlackToMove",
     Opening,
     {{{3, 0}, HalfWhite},
      {{5, 0}, Empty},
      {{0, 0}, Mixed},
      {{2, 8}, HalfBlack},
      {{6, 8}, Empty},
      {{4, 4}, White},
      {{4, 5}, HalfBlack},
      {{2, 3}, Mixed},
      {{6, 6}, Black}},
     BlackTurn,
     589},
    {"EveryKindAcrossTheMiddleRow",
     Bare,
     {{{1, 4}, White},
      {{2, 4}, Black},
      {{3, 4}, Mixed},
      {{4, 4}, HalfBlack},
      {{5, 4}, HalfWhite},
      {{6, 4}, White},
      {{7, 4}, Black},
      {{8, 4}, Mixed}},
     BlackTurn,
     313},
};

class MoveCount : public testing::TestWithParam<CountCase> {};

TEST_P(MoveCount, OneMovePerDistinctBoard) {
    const CountCase& c = GetParam();
    const Board board = boardOf(c.base, c.cells);
    Position position(board, c.mover);
    MoveGenerator generator;
    std::vector<Move> moves;
    generator.generate(position, moves);

    std::set<Snapshot> reached;
    for (Move move : moves) {
        ASSERT_NE(classifyDrag(move.anchorCell(), move.hoverCell(), move.mirrorCell()),
                  DragMove::Refused);
        Undo undo;
        playMove(position, move, undo);
        EXPECT_TRUE(reached.insert(snapshot(position)).second) << "two moves leave one board";
        unplayMove(position, move, undo);
    }
    EXPECT_EQ(position, Position(board, c.mover)) << "generating leaves the position as it was";
    EXPECT_EQ(reached, boardsReachable(board, c.mover)) << "the same boards as every drag leaves";
    EXPECT_EQ(moves.size(), c.moves);
}

INSTANTIATE_TEST_SUITE_P(Table, MoveCount, testing::ValuesIn(kCountCases), rowName<CountCase>);

// --- Wins in one taken, losses in one stopped ------------------------------------

enum Task { TakeTheWin, StopTheLoss };

struct TacticCase {
    const char* name;
    Base base;
    Cells cells;
    GamePhase mover;
    Task task;
    bool threatened;  // the other player could win in one if it were to move
};

void PrintTo(const TacticCase& c, std::ostream* os) {
    *os << c.name;
}

const TacticCase kTacticCases[] = {
    {"TwoWhiteHalvesAroundAnAnchor",
     Opening,
     {{{3, 0}, HalfWhite}, {{5, 0}, HalfWhite}},
     WhiteTurn,
     TakeTheWin,
     false},
    {"TwoMixedDisksInWhitesTurn",
     Opening,
     {{{1, 0}, Mixed}, {{7, 0}, Mixed}},
     WhiteTurn,
     TakeTheWin,
     false},
    {"BlackHalfAndMixedOnTheBottomRow",
     Opening,
     {{{0, 8}, HalfBlack}, {{2, 8}, Mixed}},
     BlackTurn,
     TakeTheWin,
     false},
    {"TheWidestPull",
     Bare,
     {{{0, 0}, HalfWhite}, {{8, 0}, White}, {{4, 4}, Black}},
     WhiteTurn,
     TakeTheWin,
     false},
    {"WinRatherThanDefend",
     Opening,
     {{{2, 0}, HalfWhite}, {{4, 0}, HalfWhite}, {{3, 8}, HalfBlack}, {{5, 8}, HalfBlack}},
     WhiteTurn,
     TakeTheWin,
     true},
    {"BlackWinsAmongMuchMaterial",
     Opening,
     {{{1, 8}, Mixed},
      {{7, 8}, HalfBlack},
      {{3, 0}, HalfWhite},
      {{4, 3}, White},
      {{4, 5}, Black},
      {{2, 6}, Mixed}},
     BlackTurn,
     TakeTheWin,
     false},

    {"BreakABlackPairOnTheBottomRow",
     Opening,
     {{{3, 8}, HalfBlack}, {{5, 8}, HalfBlack}},
     WhiteTurn,
     StopTheLoss,
     true},
    {"BreakAWhitePairOnTheTopRow",
     Opening,
     {{{2, 0}, HalfWhite}, {{6, 0}, Mixed}},
     BlackTurn,
     StopTheLoss,
     true},
    // Pulling a half out of one of these in Black's turn leaves a white half
    // behind, which still completes a white disk with the other.
    {"TakingFromAMixedPairIsNoDefence",
     Opening,
     {{{2, 0}, Mixed}, {{4, 0}, Mixed}},
     BlackTurn,
     StopTheLoss,
     true},
    {"ThePairAtTheWidestReach",
     Bare,
     {{{0, 8}, HalfBlack}, {{8, 8}, HalfBlack}, {{4, 4}, White}},
     WhiteTurn,
     StopTheLoss,
     true},
    // No threat yet, and many moves would make one: a black half on the
    // bottom row at the same parity as one already there.
    {"HandNothingOver",
     Opening,
     {{{2, 8}, HalfBlack}, {{5, 8}, HalfBlack}, {{4, 2}, Black}},
     WhiteTurn,
     StopTheLoss,
     false},
};

struct Searched {
    std::string how;
    Move move;
};

// The moves each way of searching finds: fixed depths, and the levels (easy
// only when `withEasy`: it overlooks threats on purpose).
std::vector<Searched> movesFound(const Board& board, GamePhase mover, bool withEasy) {
    std::vector<Searched> found;
    for (int depth = 1; depth <= 3; ++depth) {
        Searcher searcher(16);
        SearchLimits limits;
        limits.maxDepth = depth;
        limits.minDepth = depth;
        found.push_back({"depth " + std::to_string(depth),
                         searcher.search(Position(board, mover), limits).move});
    }
    for (Level level : {Level::Easy, Level::Normal, Level::Hard}) {
        if (level == Level::Easy && !withEasy) {
            continue;
        }
        for (std::uint64_t seed : {1, 2, 3}) {
            if (level != Level::Easy && seed > 1) {
                break;  // only easy plays differently with another seed
            }
            Searcher searcher(16);
            const ComputerMove move = chooseMove(searcher, board, mover, level, seed);
            found.push_back({std::string(nameOf(level)) + " seed " + std::to_string(seed),
                             moveOf(move.anchor, move.hover)});
        }
    }
    return found;
}

class Tactics : public testing::TestWithParam<TacticCase> {};

// Every depth and level takes a win in one; every depth, normal and hard stop
// the other player's (easy may overlook it: see EasysBlindSpots).
TEST_P(Tactics, EveryLevelAndDepthDoesIt) {
    const TacticCase& c = GetParam();
    const Board board = boardOf(c.base, c.cells);
    ASSERT_EQ(canWinInOne(board, c.mover), c.task == TakeTheWin) << "the row is set up as named";
    ASSERT_EQ(canWinInOne(board, other(c.mover)), c.threatened) << "the row is set up as named";
    const bool withEasy = c.task == TakeTheWin || !c.threatened;
    for (const Searched& searched : movesFound(board, c.mover, withEasy)) {
        Board after = board;
        ASSERT_TRUE(makeMove(after, c.mover, searched.move.anchorCell(), searched.move.hoverCell(),
                             searched.move.mirrorCell()))
            << searched.how;
        const GamePhase phase = phaseAfterMove(after, c.mover);
        if (c.task == TakeTheWin) {
            EXPECT_EQ(phase, winFor(c.mover)) << searched.how;
        } else {
            EXPECT_EQ(phase, other(c.mover)) << searched.how;
            EXPECT_FALSE(canWinInOne(after, other(c.mover))) << searched.how;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Tactics, testing::ValuesIn(kTacticCases), rowName<TacticCase>);

// --- Threats as the other player sees them -----------------------------------------

// Halves at the left and right edges of White's goal row and a mixed disk
// midway: three winning pulls, read in the order of their anchors.
TEST(Threats, EachWinningPullWithItsSpanAndMixedDisks) {
    const Position position(
        boardOf(Opening, {{{0, 0}, HalfWhite}, {{4, 0}, Mixed}, {{8, 0}, HalfWhite}}), BlackTurn);
    struct Expected {
        CellCoord anchor;
        CellCoord giver;
        int span;
        int mixedGivers;
    };
    const Expected expected[] = {
        {{2, 0}, {0, 0}, 4, 1}, {{4, 0}, {0, 0}, 8, 0}, {{6, 0}, {4, 0}, 4, 1}};
    const std::vector<Threat> threats = threatsOf(position, Side::White);
    ASSERT_EQ(threats.size(), std::size(expected));
    for (std::size_t i = 0; i < threats.size(); ++i) {
        EXPECT_EQ(threats[i].pull, moveOf(expected[i].anchor, expected[i].giver)) << i;
        EXPECT_EQ(threats[i].span, expected[i].span) << i;
        EXPECT_EQ(threats[i].mixedGivers, expected[i].mixedGivers) << i;
    }
    EXPECT_TRUE(threatsOf(position, Side::Black).empty());
}

// --- Easy's blind spots ------------------------------------------------------------

// Black threatens on the bottom row of a bare board and White, at the easy
// level, is to move, with a disk of its own and a half of Black's elsewhere.
// The rows run from the plainest threat to the hardest to see.
struct BlindSpotCase {
    const char* name;
    Cells cells;
};

const BlindSpotCase kBlindSpotCases[] = {
    {"TwoHalvesTwoColumnsApart",
     {{{3, 8}, HalfBlack}, {{5, 8}, HalfBlack}, {{4, 4}, White}, {{2, 2}, HalfBlack}}},
    {"TwoHalvesSixColumnsApart",
     {{{1, 8}, HalfBlack}, {{7, 8}, HalfBlack}, {{4, 4}, White}, {{2, 2}, HalfBlack}}},
    {"TwoMixedDisksEightColumnsApart",
     {{{0, 8}, Mixed}, {{8, 8}, Mixed}, {{4, 4}, White}, {{2, 2}, HalfBlack}}},
};

constexpr int kBlindSpotSeeds = 30;

// How many of kBlindSpotSeeds easy moves leave the threat standing.
int easyMisses(const BlindSpotCase& c) {
    const Board board = boardOf(Bare, c.cells);
    Searcher searcher(16);
    int missed = 0;
    for (std::uint64_t seed = 1; seed <= kBlindSpotSeeds; ++seed) {
        const ComputerMove move = chooseMove(searcher, board, WhiteTurn, Level::Easy, seed);
        Board after = board;
        EXPECT_TRUE(makeMove(after, WhiteTurn, move.anchor, move.hover, move.mirror));
        missed += canWinInOne(after, BlackTurn);
    }
    return missed;
}

TEST(EasysBlindSpots, SometimesMissedAndMoreOftenTheHarderToSee) {
    int plainer = 0;
    for (const BlindSpotCase& c : kBlindSpotCases) {
        ASSERT_TRUE(canWinInOne(boardOf(Bare, c.cells), BlackTurn)) << c.name;
        const int missed = easyMisses(c);
        EXPECT_GT(missed, 0) << c.name << ": easy never overlooks it";
        EXPECT_LT(missed, kBlindSpotSeeds) << c.name << ": easy never sees it";
        EXPECT_GT(missed, plainer) << c.name << ": missed no more often than a plainer threat";
        plainer = missed;
    }
}

// --- Normal and hard press ----------------------------------------------------------

// White has one half on its goal row, at the left edge: a second half at an
// even column makes a threat, spanning 2 to 8 columns. Black threatens
// nothing. Normal and hard make a threat; hard makes the widest, the one a
// person is least likely to see.
TEST(Pressing, NormalAndHardThreatenAndHardHidesIt) {
    const Board board = boardOf(Opening, {{{0, 0}, HalfWhite}});
    ASSERT_FALSE(canWinInOne(board, WhiteTurn));
    for (Level level : {Level::Normal, Level::Hard}) {
        Searcher searcher(16);
        const ComputerMove move = chooseMove(searcher, board, WhiteTurn, level, 1);
        Position after(board, WhiteTurn);
        Undo undo;
        ASSERT_FALSE(isWon(playMove(after, moveOf(move.anchor, move.hover), undo)));
        const std::vector<Threat> threats = threatsOf(after, Side::White);
        ASSERT_FALSE(threats.empty()) << nameOf(level) << " makes no threat";
        EXPECT_EQ(countWinningPulls(after, Side::Black), 0) << nameOf(level);
        if (level == Level::Hard) {
            EXPECT_EQ(threats.front().span, 8) << "hard's threat is not the widest";
        }
    }
}

// White has brought two halves to its goal row, in columns of both parities, so
// its next half there threatens whatever Black does; Black holds no giving
// cell on its own. Hard keeps one there, at an end of the row, for the widest
// threat later, rather than spending the move on a half that threatens nothing
// yet.
TEST(Pressing, HardKeepsAGivingCellAtAnEndOfItsGoalRow) {
    const Board board = boardOf(
        Opening,
        {{{4, 0}, HalfWhite}, {{5, 0}, HalfWhite}, {{4, 8}, HalfWhite}, {{5, 8}, HalfWhite}});
    ASSERT_EQ(giversOnGoalRow(Position(board, BlackTurn), Side::Black), 0);
    Searcher searcher(16);
    const ComputerMove move = chooseMove(searcher, board, BlackTurn, Level::Hard, 1);
    Position after(board, BlackTurn);
    Undo undo;
    ASSERT_FALSE(isWon(playMove(after, moveOf(move.anchor, move.hover), undo)));
    EXPECT_EQ(countWinningPulls(after, Side::White), 0);
    ASSERT_EQ(giversOnGoalRow(after, Side::Black), 1) << "hard keeps no giving cell";
    EXPECT_TRUE(move.anchor.row == kBottomRow && (move.anchor.col == 0 || move.anchor.col == 8))
        << "the giving cell is not at an end of the row: column " << move.anchor.col;
}

// --- The same move every time at a fixed depth ---------------------------------

TEST(FixedDepth, SameMoveScoreAndNodesEveryTime) {
    const Position positions[] = {
        Position(),
        Position(boardOf(Opening, {{{3, 0}, HalfWhite},
                                   {{5, 0}, Empty},
                                   {{0, 0}, Mixed},
                                   {{2, 8}, HalfBlack},
                                   {{6, 8}, Empty},
                                   {{4, 4}, White}}),
                 BlackTurn),
    };
    SearchLimits limits;
    limits.maxDepth = 3;
    Searcher reused(16);
    for (const Position& position : positions) {
        const SearchResult first = Searcher(16).search(position, limits);
        for (int again = 0; again < 2; ++again) {
            const SearchResult next = reused.search(position, limits);
            EXPECT_EQ(next.move, first.move);
            EXPECT_EQ(next.score, first.score);
            EXPECT_EQ(next.nodes, first.nodes);
            EXPECT_EQ(next.depth, 3);
        }
    }
}

TEST(FixedDepth, EasyIsTheSameForTheSameSeed) {
    const Board board = boardOf(Opening, {{{3, 0}, HalfWhite}, {{0, 8}, HalfBlack}});
    Searcher searcher(16);
    std::set<std::pair<int, int>> chosen;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const ComputerMove once = chooseMove(searcher, board, BlackTurn, Level::Easy, seed);
        const ComputerMove twice = chooseMove(searcher, board, BlackTurn, Level::Easy, seed);
        EXPECT_EQ(once.anchor, twice.anchor);
        EXPECT_EQ(once.hover, twice.hover);
        chosen.insert({Board::slotOf(once.anchor), Board::slotOf(once.hover)});
    }
    EXPECT_GT(chosen.size(), 1u) << "another seed, another game";
}

// --- The position and the goal-row reading, over random games ------------------

// In every position of some random games: the key kept by each write equals
// the key of the same cells written afresh, unplaying a move restores the
// position, and the evaluation's winning pulls are there exactly when some
// move wins at once.
TEST(RandomGames, KeysUndoAndWinningPullsAgreeWithTheRules) {
    std::mt19937_64 rng(7);
    MoveGenerator generator;
    std::vector<Move> moves;
    int positionsWithAWin = 0;
    for (int game = 0; game < 30; ++game) {
        Position position;
        for (int ply = 0; ply < 80; ++ply) {
            const Position fresh(position.toBoard(), position.mover());
            ASSERT_EQ(position.key(), fresh.key());
            // The halves left read the same off the compact position and the Board.
            for (GamePhase side : {WhiteTurn, BlackTurn}) {
                ASSERT_EQ(reachableHalves(position, side),
                          reachableHalves(position.toBoard(), side));
            }
            ASSERT_EQ(nobodyCanWin(position), nobodyCanWin(position.toBoard()));
            for (GamePhase mover : {WhiteTurn, BlackTurn}) {
                Position asked = position;
                asked.setMover(mover);
                bool someMoveWins = false;
                for (const Candidate& drag : candidateDrags()) {
                    Undo undo;
                    const Move move{drag.anchor, drag.hover};
                    someMoveWins |= playMove(asked, move, undo) == winFor(mover);
                    unplayMove(asked, move, undo);
                }
                const Side side = sideOf(mover);
                ASSERT_EQ(countWinningPulls(asked, side) > 0, someMoveWins);
                positionsWithAWin += someMoveWins;
                if (someMoveWins) {
                    Undo undo;
                    EXPECT_EQ(playMove(asked, winningPull(asked, side), undo), winFor(mover));
                }
            }
            generator.generate(position, moves);
            const Move move = moves[rng() % moves.size()];
            const Position before = position;
            Undo undo;
            const GamePhase next = playMove(position, move, undo);
            Position undone = position;
            unplayMove(undone, move, undo);
            ASSERT_EQ(undone, before);
            ASSERT_EQ(undone.key(), before.key());
            if (isWon(next)) {
                break;
            }
        }
    }
    EXPECT_GT(positionsWithAWin, 0) << "the games reach winning positions too";
}

// The published first outputs of SplitMix64 seeded with 1234567: the keys and
// the easy level's noise come from it, so a slip in a constant shows here.
TEST(SplitMix, GivesTheReferenceSequence) {
    std::uint64_t state = 1234567;
    for (std::uint64_t expected :
         {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull}) {
        EXPECT_EQ(splitMixNext(state), expected);
    }
}

}  // namespace
}  // namespace quill::engine
