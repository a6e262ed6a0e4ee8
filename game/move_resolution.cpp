// SPDX-License-Identifier: MIT
// Turning a finished drag into a move: which drags count, and the running
// game's commit (the board rewrite and the winner scan are in game/move.h).

#include <cassert>

#include "game/console.h"
#include "game/drag_selection.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/reach.h"
#include "game/turn.h"

namespace quill {
namespace {

bool isHomeRow(int row) {
    return row == kTopRow || row == kBottomRow;
}

// Tells the players, once, of a side whose last chance to win went with the
// move just made while the other side can still win. Halves are never made
// (game/reach.h), so a side loses its chance on one move only.
void noteLostChances(bool whiteCouldWin, bool blackCouldWin) {
    if (!deadGamesEnd || !isTurnPhase(gamePhase)) {
        return;  // the two-player game says nothing; a win or a draw says it all
    }
    if (whiteCouldWin && !canStillWin(board, WhiteTurn)) {
        notePlayers(kWhiteCannotWinLine);
    }
    if (blackCouldWin && !canStillWin(board, BlackTurn)) {
        notePlayers(kBlackCannotWinLine);
    }
}

}  // namespace

bool deadGamesEnd = false;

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
    const bool whiteCouldWin = deadGamesEnd && canStillWin(board, WhiteTurn);
    const bool blackCouldWin = deadGamesEnd && canStillWin(board, BlackTurn);
    if (makeMove(board, gamePhase, anchor(), hover(), mirror())) {
        tellMoveListeners({anchor(), hover()}, gamePhase);
        passTurnOrDeclareWinner();
        noteLostChances(whiteCouldWin, blackCouldWin);
    }
}

GamePhase phaseAfterRunningMove(GamePhase mover) {
    return deadGamesEnd ? phaseAfterMoveOrDraw(board, mover) : phaseAfterMove(board, mover);
}

void passTurnOrDeclareWinner() {
    assert(board.isValid());
    const GamePhase next = phaseAfterRunningMove(gamePhase);
    if (next != gamePhase) {
        gamePhase = next;
        if (next == Drawn) {
            notePlayers(kDrawnLine);
        } else {
            announce(consoleLineFor(next));
        }
    }
}

}  // namespace quill
