// SPDX-License-Identifier: MIT
// The pull rule as a fixed table keyed by (hover kind, mirror kind).
//
// Each side gives the anchor at most one half: an empty cell nothing, a whole
// disk a half of its colour, a single half itself, and a mixed disk the
// colour the other side gives (the mover's colour when the other side gives
// nothing or is mixed too). The anchor becomes the disk made of those halves.
// Only three pairs depend on whose turn it is; the table below holds their
// White-turn answers and kBlackTurnAnswers holds the Black-turn ones.

#include "game/game_phase.h"
#include "game/pull_result.h"

namespace quill {
namespace {

constexpr PieceKind O = Empty, W = White, B = Black, M = Mixed, hB = HalfBlack, hW = HalfWhite;

// kPullTable[hover][mirror] = {hover becomes, mirror becomes, anchor becomes}
constexpr PullResult kPullTable[kPieceKindCount][kPieceKindCount] = {
    // hover Empty
    {{O, O, O}, {O, hW, hW}, {O, hB, hB}, {O, hB, hW}, {O, O, hB}, {O, O, hW}},
    // hover White
    {{hW, O, hW}, {hW, hW, W}, {hW, hB, M}, {hW, hB, W}, {hW, O, M}, {hW, O, W}},
    // hover Black
    {{hB, O, hB}, {hB, hW, M}, {hB, hB, B}, {hB, hW, B}, {hB, O, B}, {hB, O, M}},
    // hover Mixed
    {{hB, O, hW}, {hB, hW, W}, {hW, hB, B}, {hB, hB, W}, {hW, O, B}, {hB, O, W}},
    // hover HalfBlack
    {{O, O, hB}, {O, hW, M}, {O, hB, B}, {O, hW, B}, {O, O, B}, {O, O, M}},
    // hover HalfWhite
    {{O, O, hW}, {O, hW, W}, {O, hB, M}, {O, hB, W}, {O, O, M}, {O, O, W}},
};

struct PhasedAnswer {
    PieceKind hover;
    PieceKind mirror;
    PullResult result;
};

// Where a mixed disk has no colour to follow, it gives Black's in Black's turn.
constexpr PhasedAnswer kBlackTurnAnswers[] = {
    {Empty, Mixed, {O, hW, hB}},
    {Mixed, Empty, {hW, O, hB}},
    {Mixed, Mixed, {hW, hW, B}},
};

}  // namespace

PullResult pullRule(PieceKind hoverKind, PieceKind mirrorKind, GamePhase mover) {
    if (!isPieceKind(hoverKind) || !isPieceKind(mirrorKind)) {
        return PullResult{};
    }
    if (mover == BlackTurn) {
        for (const PhasedAnswer& answer : kBlackTurnAnswers) {
            if (answer.hover == hoverKind && answer.mirror == mirrorKind) {
                return answer.result;
            }
        }
    }
    return kPullTable[hoverKind][mirrorKind];
}

}  // namespace quill
