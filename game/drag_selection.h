// SPDX-License-Identifier: MIT
#pragma once
// The drag record: the anchor pressed, the cell under the pointer, the cell
// mirrored through the anchor, and the world points the preview line runs through.

#include "game/cell_coord.h"

namespace quill {

class DragSelection {
public:
    int anchorCol = kNoCell;
    int anchorRow = kNoCell;
    int hoverCol = kNoCell;
    int hoverRow = kNoCell;
    int mirrorCol = kNoCell;
    int mirrorRow = kNoCell;
    float pointerX = 0;
    float pointerY = 0;
    float anchorCentreX = 0;
    float anchorCentreY = 0;
    float mirrorPointerX = 0;
    float mirrorPointerY = 0;
    bool dragging = false;

    CellCoord anchor() const { return {anchorCol, anchorRow}; }
    CellCoord hover() const { return {hoverCol, hoverRow}; }
    CellCoord mirror() const { return {mirrorCol, mirrorRow}; }
    bool hasAnchor() const { return anchorCol != kNoCell && anchorRow != kNoCell; }

    // Pointer moved to world point (x, y): track the hover cell, and while
    // dragging the mirror cell and the mirror pointer.
    void updateHover(float x, float y);
    // Left press in a turn: anchor on the current hover cell.
    void beginDrag();
    // Left release in a turn: make the move, if it is one, and clear the anchor.
    void endDrag();
    // A drag that ends without a release, as when a player over the network
    // lets go where no move is: clear the anchor and make no move.
    void dropDrag();

    // Decides whether the finished drag is a move and, if so, makes it on the
    // running game's board, passes the turn or declares the winner
    // (game/move_resolution.cpp).
    void commitDrag() const;

    // True when the record is consistent with its dragging flag.
    bool invariantsHold() const;

    // Draws the predicted outcome of the drag (render/drag_preview.cpp).
    void drawDragPreview() const;
};

// The one drag record of the running game.
extern DragSelection dragSelection;

}  // namespace quill
