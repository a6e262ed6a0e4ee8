// SPDX-License-Identifier: MIT
#include "engine/position.h"

#include "engine/split_mix.h"

namespace quill::engine {
namespace {

// A fixed table of random keys, one per (cell, kind), from SplitMix64, so that
// keys are the same in every run.
struct PieceKeys {
    std::array<std::array<std::uint64_t, kPieceKindCount>, kCellCount> keys{};

    PieceKeys() {
        std::uint64_t state = 0x51c0ffee2026ull;
        for (auto& cell : keys) {
            for (std::uint64_t& key : cell) {
                key = splitMixNext(state);
            }
        }
    }
};

const PieceKeys& pieceKeys() {
    static const PieceKeys table;
    return table;
}

}  // namespace

std::uint64_t Position::pieceKey(int slot, PieceKind kind) {
    return pieceKeys().keys[slot][kind];
}

Position::Position() : Position(Board(), WhiteTurn) {}

Position::Position(const Board& board, GamePhase mover) : mover_(mover) {
    for (int slot = 0; slot < kCellCount; ++slot) {
        boardKey_ ^= pieceKey(slot, Empty);
    }
    for (int slot = 0; slot < kCellCount; ++slot) {
        setKindAtSlot(slot, board.kindAt({slot % kBoardSize, slot / kBoardSize}));
    }
}

Board Position::toBoard() const {
    Board board;
    for (int slot = 0; slot < kCellCount; ++slot) {
        board.setKindAt({slot % kBoardSize, slot / kBoardSize}, kindAtSlot(slot));
    }
    return board;
}

}  // namespace quill::engine
