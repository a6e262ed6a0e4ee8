// SPDX-License-Identifier: MIT
#pragma once
// A move made for a side that is not at the mouse, shown the way a player
// makes it: the drag in progress, held for half a second so the player sees
// what is coming, then released through the same path as a mouse release.

#include <chrono>

#include "game/cell_coord.h"
#include "game/geometry.h"

namespace quill {

// Lays a drag from `anchor` to the world point `pointer` into the drag
// record, as a press on the anchor and a motion to the point would.
void holdDrag(CellCoord anchor, WorldPoint pointer);
// Ends the held drag through the mouse's release path, making its move if it
// is one; the hover then follows this window's pointer again.
void releaseHeldDrag();
// Ends the held drag with no move; the hover follows this window's pointer again.
void dropHeldDrag();

class MoveShow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kShowFor = std::chrono::milliseconds(500);

    // Lays the drag into the drag record: the pointer over the anchor, a
    // press, the pointer moved to the hover's centre.
    void start(CellCoord anchor, CellCoord hover, Clock::time_point now);
    bool isShowing() const { return showing_; }
    // Releases the drag once it has been shown for kShowFor; true when it did.
    // The hover then follows the player's pointer again.
    bool update(Clock::time_point now);

private:
    bool showing_ = false;
    Clock::time_point shownAt_{};
};

}  // namespace quill
