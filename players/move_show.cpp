// SPDX-License-Identifier: MIT
#include "players/move_show.h"

#include "game/drag_selection.h"
#include "input/pointer_state.h"

namespace quill {
namespace {

void hoverFollowsThePointer() {
    const PointerState& pointer = pointerState();
    dragSelection.updateHover(pointer.worldX, pointer.worldY);
}

}  // namespace

void holdDrag(CellCoord anchor, WorldPoint pointer) {
    // beginDrag takes no position, so the hover has to be on the anchor before it; the second
    // updateHover then stretches the drag to the pointer.
    const WorldPoint anchorCentre = cellCentre(anchor.col, anchor.row);
    dragSelection.updateHover(anchorCentre.x, anchorCentre.y);
    dragSelection.beginDrag();
    dragSelection.updateHover(pointer.x, pointer.y);
}

void releaseHeldDrag() {
    dragSelection.endDrag();
    hoverFollowsThePointer();
}

void dropHeldDrag() {
    dragSelection.dropDrag();
    hoverFollowsThePointer();
}

void MoveShow::start(CellCoord anchor, CellCoord hover, Clock::time_point now) {
    showing_ = true;
    shownAt_ = now;
    holdDrag(anchor, cellCentre(hover.col, hover.row));
}

bool MoveShow::update(Clock::time_point now) {
    // A move started at 0 ms is still held at 499 ms and released by the first call at 500 ms or
    // later.
    if (!showing_ || now - shownAt_ < kShowFor) {
        return false;
    }
    // Cleared before the release, so isShowing() is already false for anything the release sets
    // off.
    showing_ = false;
    releaseHeldDrag();
    return true;
}

}  // namespace quill
