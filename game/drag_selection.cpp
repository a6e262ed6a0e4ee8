// SPDX-License-Identifier: MIT
#include "game/drag_selection.h"

#include <cassert>

#include "game/geometry.h"

namespace quill {

// Keeps the drag record in step with the pointer: a world point becomes a hover cell and, during a
// drag, that cell and the point are reflected through the anchor. A drag anchors on the last
// tracked hover cell, so the pointer must be tracked before the press. Starting or dropping a drag
// replays the stored pointer to refresh the derived fields.
void DragSelection::updateHover(float x, float y) {
    pointerX = x;
    pointerY = y;
    hoverCol = columnAt(x);
    hoverRow = rowAt(y);
    if (dragging) {
        // With anchor column 4 and hover column 2 the mirror is column 6; it may fall off the
        // board, which classifyDrag refuses.
        mirrorCol = 2 * anchorCol - hoverCol;
        mirrorRow = 2 * anchorRow - hoverRow;
        mirrorPointerX =
            static_cast<float>(anchorCentreX - (static_cast<double>(x) - anchorCentreX));
        mirrorPointerY =
            static_cast<float>(anchorCentreY - (static_cast<double>(y) - anchorCentreY));
    }
}

void DragSelection::beginDrag() {
    dragging = true;
    anchorCol = hoverCol;
    anchorRow = hoverRow;
    const WorldPoint centre = cellCentre(anchorCol, anchorRow);
    anchorCentreX = centre.x;
    anchorCentreY = centre.y;
    updateHover(pointerX, pointerY);
    assert(invariantsHold());
}

void DragSelection::endDrag() {
    dragging = false;
    // Must run before dropDrag, because it reads the anchor that dropDrag clears.
    commitDrag();
    dropDrag();
}

void DragSelection::dropDrag() {
    dragging = false;
    anchorCol = kNoCell;
    anchorRow = kNoCell;
    anchorCentreX = 0;
    anchorCentreY = 0;
    updateHover(pointerX, pointerY);
    assert(invariantsHold());
}

bool DragSelection::invariantsHold() const {
    const bool hoverUnset = hoverCol == kNoCell && hoverRow == kNoCell;
    const bool hoverMapped =
        hoverCol >= 0 && hoverCol <= kBoardSize && hoverRow >= 0 && hoverRow <= kBoardSize;
    if (!hoverUnset && !hoverMapped) {
        return false;  // the pointer is clamped to the window, so at most one past the last cell
    }
    if (!dragging) {
        return anchorCol == kNoCell && anchorRow == kNoCell && anchorCentreX == 0 &&
               anchorCentreY == 0;
    }
    const WorldPoint centre = cellCentre(anchorCol, anchorRow);
    return anchorCentreX == centre.x && anchorCentreY == centre.y &&
           mirrorCol == 2 * anchorCol - hoverCol && mirrorRow == 2 * anchorRow - hoverRow;
}

}  // namespace quill
