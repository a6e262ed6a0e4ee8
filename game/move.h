// SPDX-License-Identifier: MIT
#pragma once
// Moves as pure functions of a board and a turn: which drags are moves, how
// they rewrite the board, and what the turn becomes. The running game and
// anything that looks ahead share these.
//
// The board may be the game's Board or any other type with the same two
// members, `PieceKind kindAt(CellCoord) const` and
// `void setKindAt(CellCoord, PieceKind)`, such as the compact copy a search
// keeps; the rules below are the same code for both.

#include "game/board.h"
#include "game/cell_coord.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "game/pull_result.h"

namespace quill {

enum class DragMove {
    Refused,   // not a move: nothing changes and the same player goes on
    TwoSided,  // the hover and the mirror both give
    HomeRow,   // anchor on a home row, hover on another row: only the hover gives
};

// Decides what a finished drag is, from its three cells alone (-1 = no cell).
DragMove classifyDrag(CellCoord anchor, CellCoord hover, CellCoord mirror);

// Writes the pull between hover and mirror into three on-board, distinct cells.
template <typename AnyBoard>
void writeTwoSidedPull(AnyBoard& target, CellCoord hover, CellCoord mirror, CellCoord anchor,
                       GamePhase mover) {
    const PullResult result = pullRule(target.kindAt(hover), target.kindAt(mirror), mover);
    target.setKindAt(hover, result.hoverKind);
    target.setKindAt(mirror, result.mirrorKind);
    target.setKindAt(anchor, result.anchorKind);
}

// Writes the one-sided pull into an anchor on a home row: only the hover gives.
template <typename AnyBoard>
void writeHomeRowPull(AnyBoard& target, CellCoord hover, CellCoord anchor, GamePhase mover) {
    const PullResult result = pullRule(target.kindAt(hover), Empty, mover);
    target.setKindAt(hover, result.hoverKind);
    target.setKindAt(anchor, result.anchorKind);
}

// Makes the drag's move on `target` in `mover`'s turn; false, changing nothing,
// when the drag is refused.
template <typename AnyBoard>
bool makeMove(AnyBoard& target, GamePhase mover, CellCoord anchor, CellCoord hover,
              CellCoord mirror) {
    switch (classifyDrag(anchor, hover, mirror)) {
        case DragMove::TwoSided:
            writeTwoSidedPull(target, hover, mirror, anchor, mover);
            return true;
        case DragMove::HomeRow:
            writeHomeRowPull(target, hover, anchor, mover);
            return true;
        case DragMove::Refused:
            break;
    }
    return false;
}

// The phase after a move by `mover`: a win when a whole white disk stands on
// the top row or a whole black disk on the bottom row (scanned column by
// column, White's test first in each), else the other player's turn.
// A phase that is not a turn stays as it is when nobody has won.
template <typename AnyBoard>
GamePhase phaseAfterMove(const AnyBoard& after, GamePhase mover) {
    for (int col = 0; col < kBoardSize; ++col) {
        if (after.kindAt({col, kTopRow}) == White) {
            return WhiteWon;
        }
        if (after.kindAt({col, kBottomRow}) == Black) {
            return BlackWon;
        }
    }
    switch (mover) {
        case BlackTurn:
            return WhiteTurn;
        case WhiteTurn:
            return BlackTurn;
        default:
            return mover;
    }
}

}  // namespace quill
