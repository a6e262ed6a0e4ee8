// SPDX-License-Identifier: MIT
#pragma once
// What each side can still do: the halves of its colour left on the board,
// and whether they are enough to win.
//
// Why the halves left bound the game. A move rewrites at most three cells,
// all distinct: the hover, the mirror (in a two-sided pull only) and the
// anchor. The pull rule takes at most one half from the hover and at most one
// from the mirror, each keeping its colour (a mixed disk gives one of its two
// halves and keeps the other), and the anchor becomes the disk made of
// exactly those halves; whatever the anchor held is replaced and gone. So a
// move moves halves from the hover and mirror into the anchor, and destroys
// the anchor's old halves: no move ever adds a half of either colour to the
// board, and the count of each colour can only fall. A win needs a whole disk
// of the winner's colour on its goal row, that is two halves of that colour on
// the board. A side with fewer than two halves left can therefore never win
// again, whoever moves; and when neither side has two, nobody can win and the
// game could only go on for ever.
//
// The board may be the game's Board or the engine's compact position: any
// type with `PieceKind kindAt(CellCoord) const`, as in game/move.h.

#include "game/cell_coord.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "game/move.h"
#include "game/piece_kind.h"

namespace quill {

// A whole disk is two halves.
constexpr int kHalvesToWin = 2;

// The halves of `side`'s colour (WhiteTurn: white, BlackTurn: black) on the
// board: two for each whole disk of that colour, one for each single half of
// it, and one for each mixed disk, which holds a half of either colour.
template <typename AnyBoard>
int reachableHalves(const AnyBoard& cells, GamePhase side) {
    const PieceKind whole = side == WhiteTurn ? White : Black;
    const PieceKind half = side == WhiteTurn ? HalfWhite : HalfBlack;
    int halves = 0;
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            const PieceKind kind = cells.kindAt({col, row});
            halves += kind == whole ? 2 : kind == half || kind == Mixed ? 1 : 0;
        }
    }
    return halves;
}

// False once `side` has too few halves left ever to make a whole disk.
template <typename AnyBoard>
bool canStillWin(const AnyBoard& cells, GamePhase side) {
    return reachableHalves(cells, side) >= kHalvesToWin;
}

template <typename AnyBoard>
bool nobodyCanWin(const AnyBoard& cells) {
    return !canStillWin(cells, WhiteTurn) && !canStillWin(cells, BlackTurn);
}

// The phase after a move by `mover` in a game that ends when nobody can win
// any more: as phaseAfterMove, but Drawn in place of the next turn once
// neither side can win. A win found on the board comes first.
template <typename AnyBoard>
GamePhase phaseAfterMoveOrDraw(const AnyBoard& after, GamePhase mover) {
    const GamePhase next = phaseAfterMove(after, mover);
    return isTurnPhase(next) && nobodyCanWin(after) ? Drawn : next;
}

}  // namespace quill
