// SPDX-License-Identifier: MIT
#include "players/other_side.h"

#include "game/game_phase.h"
#include "game/turn.h"
#include "input/pointer_state.h"

namespace quill {
namespace {

std::unique_ptr<OtherSide>& theOtherSide() {
    static std::unique_ptr<OtherSide> side;
    return side;
}

bool otherSideOwnsDragRecord() {
    return theOtherSide() && theOtherSide()->ownsDragRecord();
}

}  // namespace

void setOtherSide(std::unique_ptr<OtherSide> side) {
    theOtherSide().reset();  // the old side stops before the new one starts
    // Every game with another side ends when nobody can win any more; the
    // two-player game at one mouse plays on as it always has.
    deadGamesEnd = side != nullptr;
    theOtherSide() = std::move(side);
}

OtherSide* otherSide() {
    return theOtherSide().get();
}

bool otherSideOwnsPresses() {
    return theOtherSide() && theOtherSide()->ownsPresses();
}

bool otherSideKeepsPlayerWaiting() {
    return isTurnPhase(gamePhase) && theOtherSide() && theOtherSide()->keepsPlayerWaiting();
}

void playOtherSide() {
    if (theOtherSide()) {
        theOtherSide()->update(OtherSide::Clock::now());
    }
}

void keyForOtherSide(unsigned char key) {
    if (theOtherSide()) {
        theOtherSide()->onKey(key);
    }
}

void onMouseMotionBesideOtherSide(int x, int y) {
    if (otherSideOwnsDragRecord()) {
        pointerState().pointerToWorld(x, y);
    } else {
        onMouseMotion(x, y);
    }
}

void onPassiveMotionBesideOtherSide(int x, int y) {
    if (otherSideOwnsDragRecord()) {
        pointerState().pointerToWorld(x, y);
    } else {
        onPassiveMotion(x, y);
    }
}

}  // namespace quill
