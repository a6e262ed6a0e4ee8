// SPDX-License-Identifier: MIT
#pragma once
// The compact position a search works on: the 81 kinds, one byte each, the
// player to move and a Zobrist key that every write keeps up to date. It has
// the Board's kindAt/setKindAt, so the game's own move code (game/move.h)
// makes its moves.

#include <array>
#include <cstdint>

#include "game/board.h"
#include "game/cell_coord.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "game/piece_kind.h"

namespace quill::engine {

// A board and a turn, small enough to copy and quick to change and undo.
class Position {
public:
    // The opening, White to move.
    Position();
    // A copy of a game board with `mover` (WhiteTurn or BlackTurn) to move.
    Position(const Board& board, GamePhase mover);

    PieceKind kindAt(CellCoord cell) const { return kindAtSlot(Board::slotOf(cell)); }
    PieceKind kindAtSlot(int slot) const { return static_cast<PieceKind>(cells_[slot]); }
    void setKindAt(CellCoord cell, PieceKind kind) { setKindAtSlot(Board::slotOf(cell), kind); }
    void setKindAtSlot(int slot, PieceKind kind) {
        boardKey_ ^= pieceKey(slot, kindAtSlot(slot)) ^ pieceKey(slot, kind);
        cells_[slot] = static_cast<std::uint8_t>(kind);
    }

    GamePhase mover() const { return mover_; }
    void setMover(GamePhase mover) { mover_ = mover; }

    // The key of the cells alone: equal cells, equal key.
    std::uint64_t boardKey() const { return boardKey_; }
    // The key of the cells and the player to move.
    std::uint64_t key() const {
        return mover_ == BlackTurn ? boardKey_ ^ kBlackToMoveKey : boardKey_;
    }

    Board toBoard() const;

    bool operator==(const Position& other) const {
        return cells_ == other.cells_ && mover_ == other.mover_;
    }

private:
    static constexpr std::uint64_t kBlackToMoveKey = 0x9e3779b97f4a7c15ull;
    static std::uint64_t pieceKey(int slot, PieceKind kind);

    std::array<std::uint8_t, kCellCount> cells_{};
    GamePhase mover_ = WhiteTurn;
    std::uint64_t boardKey_ = 0;
};

}  // namespace quill::engine
