// SPDX-License-Identifier: MIT
// A second statement of the game, written from the half-giving rule rather
// than from the pull table, plays long seeded random games beside the real
// code. After every release the two must agree on every cell, the turn and
// the console line.

#include "support/rules_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "input/pointer_state.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

using testing::RulesModel;

// A pixel that is often inside the window, sometimes on or past its edges.
int randomPixel(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 9);
    switch (kind(rng)) {
        case 0:
            return std::uniform_int_distribution<int>(-400, -1)(rng);
        case 1:
            return std::uniform_int_distribution<int>(512, 900)(rng);
        case 2:
            return std::uniform_int_distribution<int>(0, 1)(rng) ? 511 : 512;
        default:
            return std::uniform_int_distribution<int>(0, 511)(rng);
    }
}

// Near the press most of the time, so that many drags are real pulls.
int nearPixel(std::mt19937& rng, int from) {
    std::uniform_int_distribution<int> far(0, 3);
    if (far(rng) == 0)
        return randomPixel(rng);
    return from + std::uniform_int_distribution<int>(-3, 3)(rng) * 57;
}

class RulesModelTest : public ::testing::TestWithParam<unsigned> {
protected:
    void TearDown() override { testing::startFreshGame(); }
};

TEST_P(RulesModelTest, LongRandomGamesAgreeCellForCell) {
    std::mt19937 rng(GetParam());
    int games = 0, moves = 0, lines = 0;
    while (games < 40) {
        testing::startFreshGame(WhiteTurn);
        RulesModel model;
        for (int release = 0; release < 400 && !model.over(); ++release, ++moves) {
            const int fromX = randomPixel(rng), fromY = randomPixel(rng);
            const int toX = nearPixel(rng, fromX), toY = nearPixel(rng, fromY);
            onPassiveMotion(fromX, fromY);
            dragSelection.beginDrag();
            onMouseMotion(randomPixel(rng), randomPixel(rng));  // wander on the way
            onMouseMotion(toX, toY);
            ::testing::internal::CaptureStdout();
            dragSelection.endDrag();
            const std::string printed = ::testing::internal::GetCapturedStdout();
            const std::string expected = model.release(fromX, fromY, toX, toY);
            ASSERT_EQ(printed, expected.empty() ? "" : expected + "\n")
                << "game " << games << ", release " << release << ": (" << fromX << "," << fromY
                << ") -> (" << toX << "," << toY << ")";
            lines += !expected.empty();
            for (int row = 0; row < 9; ++row) {
                for (int col = 0; col < 9; ++col) {
                    ASSERT_EQ(board.kindAt({col, row}), model.kindAt(col, row))
                        << "cell " << col << "," << row << " in game " << games << ", release "
                        << release;
                }
            }
            if (!model.over()) {
                ASSERT_EQ(gamePhase, model.whiteToMove() ? WhiteTurn : BlackTurn);
            }
        }
        ++games;
    }
    EXPECT_GT(lines, moves / 4) << "most drags should be moves, or the games test little";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RulesModelTest, ::testing::Values(1u, 2u, 3u, 20261215u));

}  // namespace
}  // namespace quill
