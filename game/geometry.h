// SPDX-License-Identifier: MIT
#pragma once
// The board's world geometry: where cells lie in the plane z = 0 and how a
// world point maps back to a cell. Every placement in the game goes through
// these few functions.

namespace quill {

constexpr int kBoardSize = 9;  // cells per row and per column
constexpr int kCellCount = kBoardSize * kBoardSize;
constexpr int kTopRow = 0;                  // Black's home row, White's goal
constexpr int kBottomRow = kBoardSize - 1;  // White's home row, Black's goal

// The board square covers x in [-37.5, 37.5] and y in [0, 75], y up.
constexpr double kBoardWorldSize = 75.0;
constexpr double kBoardHalfWidth = kBoardWorldSize / 2;
constexpr double kCellPitch = kBoardWorldSize / kBoardSize;  // 8.333333333333334
// One over the pitch, used to turn world offsets into cell indices.
constexpr double kCellsPerWorldUnit = 0.12;
// The first cell's centre is kept as the single-precision constants the
// game has always used; the rest of the centre arithmetic is double.
constexpr float kCellCentreOffsetX = 33.333332f;
constexpr float kCellCentreTopY = 70.833336f;

constexpr int kWindowSize = 512;  // the window's fixed width and height, in pixels

static_assert(kCellPitch * kBoardSize == kBoardWorldSize, "cells tile the board");
static_assert(kCellsPerWorldUnit * kBoardWorldSize > 8.99 &&
                  kCellsPerWorldUnit * kBoardWorldSize < 9.01,
              "0.12 is one over the cell pitch");

struct WorldPoint {
    float x;
    float y;
};

// The centre of cell (col, row), computed in double precision from the
// integers and handed on as floats. Defined for any integers, on the board or not.
inline WorldPoint cellCentre(int col, int row) {
    return {static_cast<float>(col * kCellPitch - static_cast<double>(kCellCentreOffsetX)),
            static_cast<float>(static_cast<double>(kCellCentreTopY) - row * kCellPitch)};
}

// The column and row of a world point, truncated toward zero.
inline int columnAt(double x) {
    return static_cast<int>((x + kBoardHalfWidth) * kCellsPerWorldUnit);
}
inline int rowAt(double y) {
    return static_cast<int>((kBoardWorldSize - y) * kCellsPerWorldUnit);
}

}  // namespace quill
