#include "game/board.h"

namespace quill {

Board::Board() {
    for (auto& slot : slots_) {
        slot = std::make_unique<Cell>(Empty);
    }
    for (int col = 0; col < kBoardSize; ++col) {
        setKindAt({col, kTopRow}, Black);
        setKindAt({col, kBottomRow}, White);
    }
}

void Board::setKindAt(CellCoord cell, PieceKind kind) {
    slots_[slotOf(cell)] = std::make_unique<Cell>(kind);
}

PullResult Board::pullBetween(CellCoord hover, CellCoord mirror) const {
    if (!hover.isOnBoard() || !mirror.isOnBoard()) {
        return PullResult{};
    }
    return pullRule(kindAt(hover), kindAt(mirror));
}

void Board::applyPull(CellCoord hover, CellCoord mirror, CellCoord anchor) {
    const PullResult result = pullBetween(hover, mirror);
    setKindAt(hover, result.hoverKind);
    setKindAt(mirror, result.mirrorKind);
    setKindAt(anchor, result.anchorKind);
}

bool Board::isValid() const {
    for (const auto& slot : slots_) {
        if (!slot || !isPieceKind(slot->kind())) {
            return false;
        }
    }
    return true;
}

}  // namespace quill
