// SPDX-License-Identifier: MIT
// The messages to and from the engine's Web Worker: a position and a move
// survive the trip, and anything malformed is refused whole.

#include "web/engine_request.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

// Sends requests and answers through their byte forms and back, then spoils them in one way at a
// time to see them refused. The board built here sets four cells to four different kinds, so the
// round trip carries more than a fresh board would show.
Board middleGame() {
    Board position;
    position.setKindAt({4, 4}, Mixed);
    position.setKindAt({2, 7}, HalfWhite);
    position.setKindAt({6, 1}, HalfBlack);
    position.setKindAt({3, 8}, Empty);
    return position;
}

TEST(EngineRequest, CarriesThePositionMoverLevelAndSeed) {
    const Board position = middleGame();
    const EngineRequest request =
        engineRequestFor(position, BlackTurn, engine::Level::Hard, 0x0123456789abcdefULL);
    const auto job = readEngineRequest(request.bytes.data(), kEngineRequestSize);
    ASSERT_TRUE(job);
    // Comparing every cell catches a writer and reader that disagree on cell order; slot 40, for
    // one, is {4, 4}, the mixed piece.
    for (int slot = 0; slot < kCellCount; ++slot) {
        const CellCoord cell{slot % kBoardSize, slot / kBoardSize};
        EXPECT_EQ(job->board.kindAt(cell), position.kindAt(cell)) << slot;
    }
    EXPECT_EQ(job->mover, BlackTurn);
    EXPECT_EQ(job->level, engine::Level::Hard);
    EXPECT_EQ(job->seed, 0x0123456789abcdefULL);
}

TEST(EngineRequest, RefusesWhatIsNotARequest) {
    const EngineRequest good = engineRequestFor(Board{}, WhiteTurn, engine::Level::Easy, 7);
    struct Bad {
        const char* what;
        int at;
        char value;
    };
    // The -1 is read back as the unsigned byte 255, above every kind. Title and WhiteWon are real
    // phases, but neither is a side to move.
    for (const Bad& bad : {Bad{"a seventh piece kind", 40, 6}, Bad{"a negative kind", 0, -1},
                           Bad{"a screen for mover", kCellCount, Title},
                           Bad{"a won game for mover", kCellCount, WhiteWon},
                           Bad{"a fourth level", kCellCount + 1, 3}}) {
        EngineRequest request = good;
        request.bytes[bad.at] = bad.value;
        EXPECT_FALSE(readEngineRequest(request.bytes.data(), kEngineRequestSize)) << bad.what;
    }
    EXPECT_FALSE(readEngineRequest(good.bytes.data(), kEngineRequestSize - 1));
    // The size is compared before a byte is read, so claiming one more than the buffer holds does
    // not read past it.
    EXPECT_FALSE(readEngineRequest(good.bytes.data(), kEngineRequestSize + 1));
    EXPECT_FALSE(readEngineRequest(nullptr, kEngineRequestSize));
}

TEST(EngineAnswer, CarriesTheMoveAndRefusesAnyOther) {
    const engine::ComputerMove onBoard{{4, 4}, {4, 6}, {4, 2}};
    const engine::ComputerMove mirrorOff{{0, 8}, {2, 6}, {-2, 10}};
    for (const auto& move : {onBoard, mirrorOff}) {
        const auto bytes = engineAnswerFor(move);
        const auto read = readEngineAnswer(bytes.data(), kEngineAnswerSize);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->anchor, move.anchor);
        EXPECT_EQ(read->hover, move.hover);
        EXPECT_EQ(read->mirror, move.mirror);
    }
    // The first two have the right mirror for their cells, so only the anchor at column 9 or the
    // hover at row -1 can refuse them. The third has both on the board, but its mirror is at row 3
    // where 2 * 4 - 6 gives 2.
    for (const engine::ComputerMove& bad : {engine::ComputerMove{{9, 4}, {4, 6}, {14, 2}},
                                            engine::ComputerMove{{4, 4}, {4, -1}, {4, 9}},
                                            engine::ComputerMove{{4, 4}, {4, 6}, {4, 3}}}) {
        const auto bytes = engineAnswerFor(bad);
        EXPECT_FALSE(readEngineAnswer(bytes.data(), kEngineAnswerSize));
    }
    const auto bytes = engineAnswerFor(onBoard);
    EXPECT_FALSE(readEngineAnswer(bytes.data(), kEngineAnswerSize - 1));
    // A null pointer with size 0 is how the worker answers a request it could not read.
    EXPECT_FALSE(readEngineAnswer(nullptr, 0));
}

}  // namespace
}  // namespace quill
