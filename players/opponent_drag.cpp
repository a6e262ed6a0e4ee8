// SPDX-License-Identifier: MIT
#include "players/opponent_drag.h"

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/geometry.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/reach.h"
#include "input/pointer_state.h"
#include "players/move_show.h"

namespace quill {

// Plays a remote opponent's hand through the same global drag record that the local mouse uses;
// showing_ remembers that the drag held there is the opponent's. Repeated show() calls start or
// move that drag, and it ends by drop(), or by a move that is either released as a mouse drag is
// or laid straight on the board.
void OpponentDrag::show(CellCoord anchor, int x, int y) {
    PointerState where;
    where.pointerToWorld(x, y);
    if (showing_ && dragSelection.anchor() == anchor) {
        dragSelection.updateHover(where.worldX, where.worldY);
    } else {
        holdDrag(anchor, {where.worldX, where.worldY});
        showing_ = true;
    }
}

void OpponentDrag::drop() {
    // The held drag is shared with the local player, so without this test a stray call would drop
    // theirs.
    if (showing_) {
        showing_ = false;
        dropHeldDrag();
    }
}

void OpponentDrag::makeMove(const NamedDrag& move) {
    showing_ = false;
    holdDrag(move.anchor, cellCentre(move.hover.col, move.hover.row));
    releaseHeldDrag();
}

void OpponentDrag::layMove(const NamedDrag& move) {
    drop();
    // Saved first because the listeners and the phase rule need the side that moved, whatever
    // gamePhase holds by then.
    const GamePhase mover = gamePhase;
    quill::makeMove(board, gamePhase, move.anchor, move.hover, move.mirror());
    tellMoveListeners(move, mover);
    gamePhase = phaseAfterMoveOrDraw(board, mover);
}

OwnDrag ownDrag(GamePhase side) {
    OwnDrag drag;
    drag.pressed =
        gamePhase == side && dragSelection.dragging && dragSelection.anchor().isOnBoard();
    drag.anchor = dragSelection.anchor();
    const PointerState& pointer = pointerState();
    drag.x = pointer.windowX();
    drag.y = pointer.windowY();
    return drag;
}

}  // namespace quill
