// SPDX-License-Identifier: MIT
// The server's judge of moves: each verdict from a small game, and whole
// random games held against the rules model, ply by ply, to their end.

#include "server/referee.h"

#include <gtest/gtest.h>

#include <random>

#include "game/notation.h"
#include "support/rules_model.h"

namespace quill::server {
namespace {

using online::Side;

// Checks judgeMove, which takes a game's facts and one requested move and answers with a verdict
// and, when that move finishes the game, an outcome. A table of rows pins single verdicts, a
// second test walks up to the length limit, and a third plays random games beside RulesModel. The
// judge works from the history in facts.moves, and the tests extend that list themselves, so a
// move counts for later requests once the test has appended it.
struct VerdictCase {
    const char* name;
    bool started;
    bool ended;
    std::vector<std::string> moves;
    Side side;
    // Counted from 1, so the next free ply is moves.size() + 1: with no moves made, 1 is accepted
    // and 2 is BadPly. White has the odd plies, Black the even ones.
    int ply;
    const char* move;
    MoveVerdict verdict;
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, AreGivenInOrder) {
    const VerdictCase& c = GetParam();
    GameFacts facts;
    facts.started = c.started;
    if (c.ended)
        facts.ended = online::Outcome{online::Result::White, online::EndCause::Left};
    facts.moves = c.moves;
    EXPECT_EQ(judgeMove(facts, c.side, c.ply, c.move).verdict, c.verdict) << c.name;
}

// Rows that differ in one thing show which check wins. Repeating e2-e3 at ply 1 is AlreadyMade
// even after the end, so a made ply is recognised before GameOver is considered. In the two mirror
// rows the hover cell reflected through the anchor falls left of column a, b2 through a1 and b4
// through a5; the first is still Made because a1 lies on a home row.
INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    ::testing::Values(
        VerdictCase{"first move", true, false, {}, Side::White, 1, "e2-e3", MoveVerdict::Made},
        VerdictCase{
            "repeat", true, false, {"e2-e3"}, Side::White, 1, "e2-e3", MoveVerdict::AlreadyMade},
        VerdictCase{"other move at a made ply",
                    true,
                    false,
                    {"e2-e3"},
                    Side::White,
                    1,
                    "a2-a3",
                    MoveVerdict::PlyTaken},
        VerdictCase{"repeat after the end",
                    true,
                    true,
                    {"e2-e3"},
                    Side::White,
                    1,
                    "e2-e3",
                    MoveVerdict::AlreadyMade},
        VerdictCase{
            "ply past the next", true, false, {}, Side::White, 2, "e2-e3", MoveVerdict::BadPly},
        VerdictCase{
            "out of turn", true, false, {}, Side::Black, 1, "e8-e7", MoveVerdict::NotYourTurn},
        VerdictCase{"second player's turn",
                    true,
                    false,
                    {"e2-e3"},
                    Side::Black,
                    2,
                    "e8-e7",
                    MoveVerdict::Made},
        VerdictCase{"refused drag", true, false, {}, Side::White, 1, "e5-e5", MoveVerdict::Illegal},
        VerdictCase{"home-row anchor, mirror off the board",
                    true,
                    false,
                    {},
                    Side::White,
                    1,
                    "a1-b2",
                    MoveVerdict::Made},
        VerdictCase{"mirror off the board, not a home row",
                    true,
                    false,
                    {},
                    Side::White,
                    1,
                    "a5-b4",
                    MoveVerdict::Illegal},
        VerdictCase{"before an opponent",
                    false,
                    false,
                    {},
                    Side::White,
                    1,
                    "e2-e3",
                    MoveVerdict::NotStarted},
        VerdictCase{"after the end",
                    true,
                    true,
                    {"e2-e3"},
                    Side::Black,
                    2,
                    "e8-e7",
                    MoveVerdict::GameOver}));

// No move can be numbered past the longest game, so the move that reaches
// it draws the game; one before it does not.
TEST(LongestGame, IsDrawnAtItsLastPly) {
    GameFacts facts;
    facts.started = true;
    // Pulls of empty cells: moves that change nothing, for as long as anyone likes.
    for (int ply = 1; ply < online::kLongestGame - 1; ++ply)
        facts.moves.push_back(ply % 2 == 1 ? "e5-e6" : "e5-e4");
    // The loop left kLongestGame - 2 moves, so this is the next ply. White is on turn here because
    // kLongestGame is even; an odd limit would need the sides swapped here and below.
    const Judgement before = judgeMove(facts, Side::White, online::kLongestGame - 1, "e5-e6");
    // Asserted first, because a refused move would also leave `ends` empty and prove nothing.
    ASSERT_EQ(before.verdict, MoveVerdict::Made);
    EXPECT_FALSE(before.ends);
    // Without this the next request would skip a ply and be answered BadPly.
    facts.moves.push_back("e5-e6");
    const Judgement last = judgeMove(facts, Side::Black, online::kLongestGame, "e5-e4");
    ASSERT_EQ(last.verdict, MoveVerdict::Made);
    EXPECT_EQ(last.ends, (online::Outcome{online::Result::Drawn, online::EndCause::Length}));
}

// Plays random games through the judge and the rules model side by side.
TEST(WholeGames, AgreeWithTheModelPlyByPly) {
    // The seed is fixed and the draws use a plain remainder instead of a library distribution, so
    // the same games are played on each run and platform. One generator serves all twenty games,
    // which keeps them different from each other.
    std::mt19937 random(2112);
    for (int game = 0; game < 20; ++game) {
        testing::RulesModel model;
        model.endDeadGames();  // as every game against another side does
        GameFacts facts;
        facts.started = true;
        // A game stops at the first end the judge reports, or after 199 accepted moves.
        for (int ply = 1; ply < 200 && !facts.ended; ++ply) {
            const Side side = model.whiteToMove() ? Side::White : Side::Black;
            CellCoord anchor{static_cast<int>(random() % 9), static_cast<int>(random() % 9)};
            CellCoord hover{static_cast<int>(random() % 9), static_cast<int>(random() % 9)};
            const std::string move = moveName(anchor, hover);
            // Asked while facts and side still describe the position before the move; the model
            // plays the same drag just below.
            const Judgement judged = judgeMove(facts, side, ply, move);
            const std::string line =
                model.releaseCells(anchor.col, anchor.row, hover.col, hover.row);
            if (line.empty()) {
                ASSERT_EQ(judged.verdict, MoveVerdict::Illegal) << move;
                // Cancels the loop's ++ply, so a refused drag is followed by another random one at
                // the same ply and for the same side.
                --ply;
                continue;
            }
            ASSERT_EQ(judged.verdict, MoveVerdict::Made) << move;
            facts.moves.push_back(move);
            if (line == "WHITE WINS!") {
                ASSERT_TRUE(judged.ends);
                EXPECT_EQ(judged.ends->result, online::Result::White);
            } else if (line == "BLACK WINS!") {
                ASSERT_TRUE(judged.ends);
                EXPECT_EQ(judged.ends->result, online::Result::Black);
            } else if (model.drawn()) {
                ASSERT_TRUE(judged.ends) << move;
                EXPECT_EQ(*judged.ends,
                          (online::Outcome{online::Result::Drawn, online::EndCause::Drawn}));
            } else {
                // Catches a judge that ends a game too early, which the branches above cannot see.
                ASSERT_FALSE(judged.ends) << move;
            }
            facts.ended = judged.ends;
        }
    }
}

}  // namespace
}  // namespace quill::server
