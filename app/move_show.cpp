/*
 * Plays a chosen move through the shared drag record as a mouse would: start() presses on the
 * anchor cell and moves to the hover cell, and repeated update() calls release it once kShowFor
 * has passed.
 */
#include "app/move_show.h"

#include "game/geometry.h"
#include "input/drag_selection.h"
#include "input/pointer_state.h"

namespace quill {

void MoveShow::start(CellCoord anchor, CellCoord hover, Clock::time_point now) {
    showing_ = true;
    shownAt_ = now;
    const WorldPoint anchorCentre = cellCentre(anchor.col, anchor.row);
    const WorldPoint hoverCentre = cellCentre(hover.col, hover.row);
    dragSelection.updateHover(anchorCentre.x, anchorCentre.y);
    dragSelection.beginDrag();
    dragSelection.updateHover(hoverCentre.x, hoverCentre.y);
}

bool MoveShow::update(Clock::time_point now) {
    if (!showing_ || now - shownAt_ < kShowFor) {
        return false;
    }
    showing_ = false;
    // Released before the hover returns to the real pointer, or the move would end there.
    dragSelection.endDrag();
    const PointerState& pointer = pointerState();
    dragSelection.updateHover(pointer.worldX, pointer.worldY);
    return true;
}

}  // namespace quill
