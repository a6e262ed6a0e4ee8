// SPDX-License-Identifier: MIT
#pragma once
// What a pull leaves in the hover cell, the mirror cell and the anchor.

#include "game/game_phase.h"
#include "game/piece_kind.h"

namespace quill {

struct PullResult {
    PieceKind hoverKind = Empty;
    PieceKind mirrorKind = Empty;
    PieceKind anchorKind = Empty;

    bool operator==(const PullResult& other) const {
        return hoverKind == other.hoverKind && mirrorKind == other.mirrorKind &&
               anchorKind == other.anchorKind;
    }
};

// The pull rule for the kinds held by the hover and mirror cells in `mover`'s
// turn: by default the running game's turn. Reads nothing else.
PullResult pullRule(PieceKind hoverKind, PieceKind mirrorKind, GamePhase mover = gamePhase);

}  // namespace quill
