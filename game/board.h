// SPDX-License-Identifier: MIT
#pragma once
// The 9x9 board: 81 slots in row-major order, each owning one Cell.

#include <array>
#include <memory>

#include "game/cell_coord.h"
#include "game/pull_result.h"

namespace quill {

// One cell's content. Immutable: a slot changes by getting a new Cell.
class Cell {
public:
    explicit Cell(PieceKind kind) : kind_(kind) {}
    PieceKind kind() const { return kind_; }

private:
    const PieceKind kind_;
};

class Board {
public:
    // The opening layout: Black on row 0, White on row 8, the rest empty.
    Board();
    Board(const Board& other);
    Board& operator=(const Board& other);
    Board(Board&&) = default;
    Board& operator=(Board&&) = default;

    // Callers pass on-board cells only.
    PieceKind kindAt(CellCoord cell) const { return slots_[slotOf(cell)]->kind(); }
    void setKindAt(CellCoord cell, PieceKind kind);

    // The pull rule for two cells; the zero result when either is off the board.
    PullResult pullBetween(CellCoord hover, CellCoord mirror, GamePhase mover = gamePhase) const;
    // Rewrites three on-board, distinct cells with the pull between hover and mirror.
    void applyPull(CellCoord hover, CellCoord mirror, CellCoord anchor,
                   GamePhase mover = gamePhase);
    // The one-sided pull into an anchor on a home row: only the hover gives.
    void applyHomeRowPull(CellCoord hover, CellCoord anchor, GamePhase mover = gamePhase);

    // True when every cell holds one of the six kinds.
    bool isValid() const;

    // Drawing (defined with the renderer): one piece centred on a cell, and the whole board.
    void drawPiece(int col, int row, int kind) const;
    void drawBoard() const;

    static int slotOf(CellCoord cell) { return cell.row * kBoardSize + cell.col; }

private:
    std::array<std::unique_ptr<Cell>, kCellCount> slots_;
};

// The one board of the running game.
extern Board board;

}  // namespace quill
