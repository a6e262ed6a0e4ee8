// SPDX-License-Identifier: MIT
#include "game/board.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

// Rows count down from the top, so rows 1 to 7 must start empty.
TEST(Board, OpensWithBlackOnTopWhiteAtTheBottom) {
    const Board opening;
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            const PieceKind expected = row == 0 ? Black : row == 8 ? White : Empty;
            EXPECT_EQ(opening.kindAt({col, row}), expected) << col << "," << row;
        }
    }
    EXPECT_TRUE(opening.isValid());
}

TEST(Board, SetKindAtChangesOnlyThatCell) {
    Board board;
    board.setKindAt({3, 5}, HalfWhite);
    board.setKindAt({3, 5}, HalfWhite);  // the same kind again is harmless
    const Board opening;
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            // Cell (3,5) is empty at the opening, so HalfWhite there can only come from the calls
            // above; the other 80 cells must match a fresh board.
            const PieceKind expected =
                (col == 3 && row == 5) ? HalfWhite : opening.kindAt({col, row});
            EXPECT_EQ(board.kindAt({col, row}), expected);
        }
    }
}

// A slot is row * 9 + col: {0, 1} gives 9, where column-major order would give 1.
TEST(Board, SlotsAreRowMajor) {
    EXPECT_EQ(Board::slotOf({8, 0}), 8);
    EXPECT_EQ(Board::slotOf({0, 1}), 9);
    EXPECT_EQ(Board::slotOf({8, 8}), 80);
}

TEST(Geometry, CellCentresAndTheirCells) {
    // Centres lie about 8.3333 apart on both axes; x grows with the column, while y shrinks as the
    // row grows.
    EXPECT_FLOAT_EQ(cellCentre(0, 0).x, -33.333332f);
    EXPECT_FLOAT_EQ(cellCentre(0, 0).y, 70.833336f);
    EXPECT_FLOAT_EQ(cellCentre(8, 8).x, 33.333336f);
    EXPECT_FLOAT_EQ(cellCentre(8, 8).y, 4.166669f);
    // The middle column sits slightly off zero, and the 1e-7 tolerance is tight enough that an
    // exact 0 would fail.
    EXPECT_NEAR(cellCentre(4, 4).x, 1.27e-6, 1e-7);
    for (int i = 0; i < kBoardSize; ++i) {
        EXPECT_EQ(columnAt(cellCentre(i, 0).x), i);
        EXPECT_EQ(rowAt(cellCentre(0, i).y), i);
    }
}

}  // namespace
}  // namespace quill
