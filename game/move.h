#pragma once
// Moves as pure functions of a board and a turn: which drags are moves, how
// they rewrite the board, and what the turn becomes. The running game and
// anything that looks ahead share these.

#include "game/board.h"
#include "game/cell_coord.h"
#include "game/game_phase.h"

namespace quill {

enum class DragMove {
    Refused,   // not a move: nothing changes and the same player goes on
    TwoSided,  // the hover and the mirror both give
    HomeRow,   // anchor on a home row, hover on another row: only the hover gives
};

// Decides what a finished drag is, from its three cells alone (-1 = no cell).
DragMove classifyDrag(CellCoord anchor, CellCoord hover, CellCoord mirror);

// Makes the drag's move on `board` in `mover`'s turn; false, changing nothing,
// when the drag is refused.
bool makeMove(Board& board, GamePhase mover, CellCoord anchor, CellCoord hover, CellCoord mirror);

// The phase after a move by `mover`: a win when a whole white disk stands on
// the top row or a whole black disk on the bottom row (scanned column by
// column, White's test first in each), else the other player's turn.
// A phase that is not a turn stays as it is when nobody has won.
GamePhase phaseAfterMove(const Board& board, GamePhase mover);

}  // namespace quill
