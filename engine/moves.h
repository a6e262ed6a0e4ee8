// SPDX-License-Identifier: MIT
#pragma once
// The engine's moves. A move is an accepted drag, kept as its anchor and hover
// slots (the mirror is 2 * anchor - hover, as the drag record computes it).
// Moves are made on a Position by the game's own move code, and generated one
// per outcome: drags that leave the same board are searched once.

#include <cstdint>
#include <vector>

#include "engine/position.h"
#include "game/cell_coord.h"
#include "game/game_phase.h"
#include "game/move.h"

namespace quill::engine {

constexpr std::uint8_t kNoSlot = 0xff;

struct Move {
    std::uint8_t anchor = kNoSlot;
    std::uint8_t hover = kNoSlot;

    bool isNone() const { return anchor == kNoSlot; }
    CellCoord anchorCell() const { return {anchor % kBoardSize, anchor / kBoardSize}; }
    CellCoord hoverCell() const { return {hover % kBoardSize, hover / kBoardSize}; }
    CellCoord mirrorCell() const {
        const CellCoord a = anchorCell();
        const CellCoord h = hoverCell();
        return {2 * a.col - h.col, 2 * a.row - h.row};
    }
    bool operator==(const Move& other) const {
        return anchor == other.anchor && hover == other.hover;
    }
    bool operator!=(const Move& other) const { return !(*this == other); }
};

Move moveOf(CellCoord anchor, CellCoord hover);

// What a made move needs to be unmade: the three cells' kinds and the mover.
struct Undo {
    PieceKind anchor = Empty;
    PieceKind hover = Empty;
    PieceKind mirror = Empty;
    GamePhase mover = WhiteTurn;
};

// Makes `move` for the player to move with makeMove, and returns the phase
// phaseAfterMove gives: a win, or the other player's turn (then to move).
// The move must be an accepted drag.
GamePhase playMove(Position& position, Move move, Undo& undo);
void unplayMove(Position& position, Move move, const Undo& undo);

// True for the phases that end the game.
inline bool isWon(GamePhase phase) {
    return phase == WhiteWon || phase == BlackWon;
}

// Every accepted drag, decided once by classifyDrag: the two-sided ones in one
// orientation (a hover and its mirror swapped give the same board), and the
// home-row ones. Grouped by anchor.
struct Candidate {
    std::uint8_t anchor;
    std::uint8_t hover;
    std::uint8_t mirror;  // kNoSlot for a home-row pull, where the mirror gives nothing
};
const std::vector<Candidate>& candidateDrags();

// Produces moves one per outcome. One generator serves one search thread.
class MoveGenerator {
public:
    MoveGenerator();

    // Fills `moves` with one move for each distinct board the player to move
    // can leave, skipping boards whose keys are in `searched`. `position` is
    // changed while it works and left as it was.
    void generate(Position& position, std::vector<Move>& moves,
                  const std::vector<std::uint64_t>& searched = {});

    // A move that leaves the board as it is (a pull from empty cells into an
    // empty anchor), or no move when there is none.
    Move passMove(Position& position);

private:
    bool claim(std::uint64_t boardKey);

    static constexpr int kTableSize = 4096;  // a power of two, well above the widest move list
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t stamp_ = 0;
};

}  // namespace quill::engine
