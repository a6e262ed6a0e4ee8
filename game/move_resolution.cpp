// Turning a finished drag into a move: which drags count, how the board is
// rewritten, and who moves next or has won.

#include <cassert>

#include "game/board.h"
#include "game/console.h"
#include "game/game_phase.h"
#include "game/turn.h"
#include "input/drag_selection.h"

namespace quill {
namespace {

bool isHomeRow(int row) { return row == kTopRow || row == kBottomRow; }

}  // namespace

void DragSelection::commitDrag() const {
    if (isHomeRow(anchorRow) && hoverRow != anchorRow) {
        applyHomeRowPull();
        return;
    }
    if (hoverRow == kNoCell || hoverCol == kNoCell || mirrorRow == kNoCell ||
        mirrorCol == kNoCell || anchorCol == kNoCell || anchorRow == kNoCell) {
        return;
    }
    if (hover() == anchor()) {
        return;  // released where it was pressed
    }
    if (!hover().isOnBoard() || !mirror().isOnBoard()) {
        return;  // the anchor, their midpoint, is then on the board too
    }
    board.applyPull(hover(), mirror(), anchor());
    passTurnOrDeclareWinner();
}

void DragSelection::applyHomeRowPull() const {
    if (!hover().isOnBoard()) {
        return;
    }
    if (anchorCol < 0 || anchorCol >= kBoardSize) {
        return;
    }
    const PullResult result = pullRule(board.kindAt(hover()), Empty);
    board.setKindAt(hover(), result.hoverKind);
    board.setKindAt(anchor(), result.anchorKind);
    passTurnOrDeclareWinner();
}

void passTurnOrDeclareWinner() {
    assert(board.isValid());
    for (int col = 0; col < kBoardSize; ++col) {
        if (board.kindAt({col, kTopRow}) == White) {
            gamePhase = WhiteWon;
            announce(kWhiteWinsLine);
            return;
        }
        if (board.kindAt({col, kBottomRow}) == Black) {
            gamePhase = BlackWon;
            announce(kBlackWinsLine);
            return;
        }
    }
    if (gamePhase == BlackTurn) {
        gamePhase = WhiteTurn;
        announce(kWhitesTurnLine);
    } else if (gamePhase == WhiteTurn) {
        gamePhase = BlackTurn;
        announce(kBlacksTurnLine);
    }
}

}  // namespace quill
