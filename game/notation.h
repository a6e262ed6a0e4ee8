// SPDX-License-Identifier: MIT
#pragma once
// The game's text notation, used by records, the engine protocol and network
// play alike.
//   cell      a file letter a-i (column 0-8 from the left) and a rank digit
//             1-9 counted from the bottom: White's home row is rank 1,
//             Black's rank 9. The bottom-left cell is a1, the top-right i9.
//   move      the drag that makes it, anchor then hover: "e2-c4".
//   position  nine ranks from 9 down to 1, each nine cells (. W B M w b),
//             separated by '/', then a space and the side to move: w, b, or
//             x once the game has been won, d once it is drawn because
//             nobody can win any more (game/reach.h).
// Parsing is strict: exactly these forms, nothing before or after them.

#include <optional>
#include <string>
#include <string_view>

#include "game/board.h"
#include "game/cell_coord.h"
#include "game/game_phase.h"

namespace quill {

// A drag as the notation names it: where it was pressed and where released.
// Either cell may make a drag the rules refuse.
struct NamedDrag {
    CellCoord anchor;
    CellCoord hover;

    CellCoord mirror() const { return {2 * anchor.col - hover.col, 2 * anchor.row - hover.row}; }
    bool operator==(const NamedDrag& other) const {
        return anchor == other.anchor && hover == other.hover;
    }
};

// A board and what happens next on it: WhiteTurn or BlackTurn, or, once the
// game is over, WhiteWon, BlackWon or Drawn.
struct GamePosition {
    Board board;
    GamePhase phase = WhiteTurn;
};

// Formatting takes on-board cells and a turn or result phase.
std::string cellName(CellCoord cell);
std::string moveName(CellCoord anchor, CellCoord hover);
std::string positionText(const Board& board, GamePhase phase);

// Parsing returns nothing for text not in the notation, and says why in `why`
// when it is given.
std::optional<CellCoord> parseCell(std::string_view text, std::string* why = nullptr);
std::optional<NamedDrag> parseMove(std::string_view text, std::string* why = nullptr);
// The side x is read as the win the board shows; a position marked x whose
// board shows no win, or marked w or b whose board already shows one, is
// refused. The side d is read as Drawn, and refused unless the board shows no
// win and neither side can win on it. A board where nobody can win may still
// be marked w or b: the two-player game plays on there.
std::optional<GamePosition> parsePosition(std::string_view text, std::string* why = nullptr);

}  // namespace quill
