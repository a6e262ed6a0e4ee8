#pragma once
// What a pull leaves in the hover cell, the mirror cell and the anchor.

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

// The pull rule for the kinds held by the hover and mirror cells, in the
// current turn. Pure: it reads only `gamePhase`.
PullResult pullRule(PieceKind hoverKind, PieceKind mirrorKind);

}  // namespace quill
