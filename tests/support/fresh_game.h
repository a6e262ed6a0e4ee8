// SPDX-License-Identifier: MIT
#pragma once
// Puts the running game's state back as a new run of the program has it:
// the opening board, a clear drag record and the given phase.

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"

namespace quill::testing {

inline void startFreshGame(GamePhase phase = Title) {
    board = Board();
    dragSelection = DragSelection();
    gamePhase = phase;
}

}  // namespace quill::testing
