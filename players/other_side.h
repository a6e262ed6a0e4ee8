// SPDX-License-Identifier: MIT
#pragma once
// A side of the game that is not played with this window's mouse: the
// computer, a record being replayed, a player over the network. The window's
// callbacks ask it whether the player's presses count and whether the drag
// record is the player's; with no other side, both players share the mouse.
// A game with another side ends, drawn, once nobody can win any more
// (game/turn.h); the two-player game at one mouse plays on.
// No GL, GLUT or SDL here: the callbacks hand it plain numbers.

#include <chrono>
#include <memory>
#include <optional>

#include "online/protocol.h"

namespace quill {

class OtherSide {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~OtherSide() = default;
    // True while the player's presses and releases must do nothing.
    virtual bool ownsPresses() const = 0;
    // True while the drag record shows this side's drag: pointer motion then
    // tracks the pointer and leaves the record alone.
    virtual bool ownsDragRecord() const = 0;
    // Takes this side's play one step on, at time `now`; from the idle callback.
    virtual void update(Clock::time_point now) = 0;
    // True while the player is kept waiting on this side: during a turn, the
    // window then shows the wait cursor. By default, whenever the player's
    // presses do nothing.
    virtual bool keepsPlayerWaiting() const { return ownsPresses(); }
    // A key other than Escape pressed in the window; by default nothing.
    virtual void onKey(unsigned char /*key*/) {}
    // The game's clocks at `now`, for a timed game; by default none.
    virtual std::optional<online::Clocks> clocksAt(Clock::time_point /*now*/) const {
        return std::nullopt;
    }
};

// Installs the running game's other side, ending the one before; null ends it.
void setOtherSide(std::unique_ptr<OtherSide> side);
OtherSide* otherSide();

// The hooks the callbacks call. With no other side they do what the game always did.
bool otherSideOwnsPresses();
// Only in a turn: the title, the instructions and a won board wait on nobody.
bool otherSideKeepsPlayerWaiting();
void playOtherSide();  // from the idle callback
void keyForOtherSide(unsigned char key);
void onMouseMotionBesideOtherSide(int x, int y);
void onPassiveMotionBesideOtherSide(int x, int y);

}  // namespace quill
