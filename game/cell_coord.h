// SPDX-License-Identifier: MIT
#pragma once
// A (column, row) pair naming a board cell; -1 in either number means no cell.

#include "game/geometry.h"

namespace quill {

struct CellCoord {
    int col;
    int row;

    bool isOnBoard() const { return col >= 0 && col < kBoardSize && row >= 0 && row < kBoardSize; }
    bool operator==(const CellCoord& other) const { return col == other.col && row == other.row; }
    bool operator!=(const CellCoord& other) const { return !(*this == other); }
};

constexpr int kNoCell = -1;

}  // namespace quill
