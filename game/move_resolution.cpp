// SPDX-License-Identifier: MIT
// Turning a finished drag into a move: which drags count, and the running
// game's commit (the board rewrite and the winner scan are in game/move.h).

#include <cassert>

#include "game/console.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/turn.h"
#include "input/drag_selection.h"

namespace quill {
namespace {

bool isHomeRow(int row) { return row == kTopRow || row == kBottomRow; }

}  // namespace

DragMove classifyDrag(CellCoord anchor, CellCoord hover, CellCoord mirror) {
    if (isHomeRow(anchor.row) && hover.row != anchor.row) {
        const bool anchorColumnOnBoard = anchor.col >= 0 && anchor.col < kBoardSize;
        return hover.isOnBoard() && anchorColumnOnBoard ? DragMove::HomeRow : DragMove::Refused;
    }
    if (hover.row == kNoCell || hover.col == kNoCell || mirror.row == kNoCell ||
        mirror.col == kNoCell || anchor.col == kNoCell || anchor.row == kNoCell) {
        return DragMove::Refused;
    }
    if (hover == anchor) {
        return DragMove::Refused;  // released where it was pressed
    }
    if (!hover.isOnBoard() || !mirror.isOnBoard()) {
        return DragMove::Refused;  // the anchor, their midpoint, is then on the board too
    }
    return DragMove::TwoSided;
}

void DragSelection::commitDrag() const {
    if (makeMove(board, gamePhase, anchor(), hover(), mirror())) {
        tellMoveListeners({anchor(), hover()}, gamePhase);
        passTurnOrDeclareWinner();
    }
}

void passTurnOrDeclareWinner() {
    assert(board.isValid());
    const GamePhase next = phaseAfterMove(board, gamePhase);
    if (next != gamePhase) {
        gamePhase = next;
        announce(consoleLineFor(next));
    }
}

}  // namespace quill
