// SPDX-License-Identifier: MIT
// The pull table against a second statement of the rule, written from the
// halves each side gives rather than from the table.

#include <gtest/gtest.h>

#include <string>

#include "game/board.h"
#include "game/game_phase.h"
#include "support/rules_model.h"

namespace quill {
namespace {

// Kinds are turned into halves, pulled by the model and turned back, so pullRule's table is never
// consulted. A phase other than BlackTurn counts as White's turn.
PullResult expectedPull(PieceKind hover, PieceKind mirror, GamePhase phase) {
    using namespace testing;
    const Colour mover = phase == BlackTurn ? Colour::Black : Colour::White;
    const ModelPull made = RulesModel::pull(halvesOf(hover), halvesOf(mirror), mover);
    return {kindOf(made.hover), kindOf(made.mirror), kindOf(made.anchor)};
}

const PieceKind kAllKinds[] = {Empty, White, Black, Mixed, HalfBlack, HalfWhite};

// Gives hover, mirror and anchor as numbers, so a failed comparison prints readable values.
std::string show(const PullResult& r) {
    return std::to_string(r.hoverKind) + "," + std::to_string(r.mirrorKind) + "," +
           std::to_string(r.anchorKind);
}

// pullRule takes no phase argument and depends on the global gamePhase, so it must be set before
// the test body runs and put back afterwards.
class PullRuleTest : public ::testing::TestWithParam<GamePhase> {
protected:
    void SetUp() override { gamePhase = GetParam(); }
    void TearDown() override { gamePhase = Title; }
};

TEST_P(PullRuleTest, EveryPairFollowsTheHalfGivingRule) {
    for (PieceKind hover : kAllKinds) {
        for (PieceKind mirror : kAllKinds) {
            const PullResult expected = expectedPull(hover, mirror, GetParam());
            const PullResult actual = pullRule(hover, mirror);
            EXPECT_EQ(show(actual), show(expected)) << "hover " << hover << ", mirror " << mirror;
        }
    }
}

TEST_P(PullRuleTest, SwappingTheSidesSwapsTheirResults) {
    for (PieceKind a : kAllKinds) {
        for (PieceKind b : kAllKinds) {
            const PullResult ab = pullRule(a, b);
            const PullResult ba = pullRule(b, a);
            // Comparing one side is enough: the loops also reach the pair (b, a), which compares
            // the other.
            EXPECT_EQ(ab.hoverKind, ba.mirrorKind);
            EXPECT_EQ(ab.anchorKind, ba.anchorKind);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothTurns, PullRuleTest, ::testing::Values(BlackTurn, WhiteTurn),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param == BlackTurn ? "Black" : "White");
                         });

TEST(PullRule, OnlyTheThreeMixedPairsDependOnTheTurn) {
    int differing = 0;
    for (PieceKind hover : kAllKinds) {
        for (PieceKind mirror : kAllKinds) {
            gamePhase = BlackTurn;
            const PullResult black = pullRule(hover, mirror);
            gamePhase = WhiteTurn;
            const PullResult white = pullRule(hover, mirror);
            if (!(black == white)) {
                ++differing;
                // The condition admits just (Mixed, Empty), (Empty, Mixed) and (Mixed, Mixed).
                // Together with the count of 3 below, it proves that each of them depends on the
                // turn.
                EXPECT_TRUE((hover == Mixed || mirror == Mixed) &&
                            (hover == Empty || hover == Mixed) &&
                            (mirror == Empty || mirror == Mixed));
            }
        }
    }
    gamePhase = Title;
    EXPECT_EQ(differing, 3);
}

TEST(PullRule, KindsOutsideTheSixGiveTheZeroResult) {
    gamePhase = WhiteTurn;
    // The values 6 and -1 lie just outside the six kinds at either end, and the valid partner
    // leaves the bad kind as the only cause of a zero result.
    EXPECT_EQ(pullRule(static_cast<PieceKind>(6), White), PullResult{});
    EXPECT_EQ(pullRule(White, static_cast<PieceKind>(-1)), PullResult{});
    gamePhase = Title;
}

TEST(PullBetween, OffBoardCellsGiveTheZeroResult) {
    gamePhase = WhiteTurn;
    const Board opening;
    // The first four cells are one step beyond each edge of the board; the last is far outside on
    // both axes.
    const CellCoord offBoard[] = {{9, 3}, {3, 9}, {-1, 0}, {0, -1}, {-11, 18}};
    for (CellCoord off : offBoard) {
        EXPECT_EQ(opening.pullBetween({4, 8}, off), PullResult{});
        EXPECT_EQ(opening.pullBetween(off, {4, 0}), PullResult{});
    }
    // A pair on the board shows that the zeros above come from the coordinates. White and black
    // disks each give a half, which makes the anchor mixed.
    EXPECT_EQ(opening.pullBetween({4, 8}, {4, 0}), (PullResult{HalfWhite, HalfBlack, Mixed}));
    gamePhase = Title;
}

}  // namespace
}  // namespace quill
