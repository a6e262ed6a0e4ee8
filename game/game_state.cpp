// SPDX-License-Identifier: MIT
// The game's long-lived state. Defined together, in this order, so that the
// board is built before the drag record.

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"

namespace quill {

GamePhase gamePhase = Title;
Board board;
DragSelection dragSelection;

}  // namespace quill
