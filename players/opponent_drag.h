// SPDX-License-Identifier: MIT
#pragma once
// The hand of an opponent who plays from another window, LAN or online: their
// drag shown live in the drag record, their moves made through the release
// path, and this window's own drag as they are to see it.

#include "game/cell_coord.h"
#include "game/game_phase.h"
#include "game/notation.h"

namespace quill {

class OpponentDrag {
public:
    bool isShowing() const { return showing_; }
    // Shows their drag from `anchor` with their pointer at window pixel (x, y).
    void show(CellCoord anchor, int x, int y);
    // Takes their drag off the board with no move.
    void drop();
    // Makes their move through the release path; a drag shown gives way to it.
    void makeMove(const NamedDrag& move);
    // Lays a move of a game already under way on the board at once, without
    // the release path's console lines; the move's listeners hear of it (the
    // record writes it).
    void layMove(const NamedDrag& move);

private:
    bool showing_ = false;
};

// This window's drag as the opponent sees it: pressed while the player
// whose turn `side` is drags from a cell of the board, with the pointer's
// window pixel.
struct OwnDrag {
    bool pressed = false;
    CellCoord anchor;
    int x = 0;
    int y = 0;
};
OwnDrag ownDrag(GamePhase side);

}  // namespace quill
