// SPDX-License-Identifier: MIT
#include "game/board.h"

#include "game/move.h"

namespace quill {

Board::Board() {
    // Every slot needs a Cell before the board is read, since kindAt dereferences its slot
    // unchecked.
    for (auto& slot : slots_) {
        slot = std::make_unique<Cell>(Empty);
    }
    for (int col = 0; col < kBoardSize; ++col) {
        setKindAt({col, kTopRow}, Black);
        setKindAt({col, kBottomRow}, White);
    }
}

Board::Board(const Board& other) {
    // The slots are unique_ptrs, so each Cell is made anew and the boards share nothing. `other`
    // must not be a moved-from board, whose slots are null.
    for (int slot = 0; slot < kCellCount; ++slot) {
        slots_[slot] = std::make_unique<Cell>(other.slots_[slot]->kind());
    }
}

Board& Board::operator=(const Board& other) {
    // The temporary selects the move assignment, so this does not recurse. The copy is complete
    // before any slot changes: if an allocation throws, this board keeps its contents.
    if (this != &other) {
        *this = Board(other);
    }
    return *this;
}

void Board::setKindAt(CellCoord cell, PieceKind kind) {
    slots_[slotOf(cell)] = std::make_unique<Cell>(kind);
}

PullResult Board::pullBetween(CellCoord hover, CellCoord mirror, GamePhase mover) const {
    // This must come before kindAt, which would index slots_ with an off-board cell.
    if (!hover.isOnBoard() || !mirror.isOnBoard()) {
        return PullResult{};
    }
    return pullRule(kindAt(hover), kindAt(mirror), mover);
}

void Board::applyPull(CellCoord hover, CellCoord mirror, CellCoord anchor, GamePhase mover) {
    writeTwoSidedPull(*this, hover, mirror, anchor, mover);
}

void Board::applyHomeRowPull(CellCoord hover, CellCoord anchor, GamePhase mover) {
    writeHomeRowPull(*this, hover, anchor, mover);
}

bool Board::isValid() const {
    for (const auto& slot : slots_) {
        // A moved-from board has null slots and so is reported invalid.
        if (!slot || !isPieceKind(slot->kind())) {
            return false;
        }
    }
    return true;
}

}  // namespace quill
