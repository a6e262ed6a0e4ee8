// SPDX-License-Identifier: MIT
#pragma once
// An online game's sides in the window's terms, shared by the player and the
// watcher: whose turn a side's is, its name, who makes a move, and the
// clocks as they stand between the server's messages. No network, no GL.

#include <algorithm>
#include <chrono>
#include <optional>

#include "game/game_phase.h"
#include "online/protocol.h"

namespace quill {

inline GamePhase turnOf(online::Side side) {
    return side == online::Side::White ? WhiteTurn : BlackTurn;
}
inline const char* sideWord(online::Side side) {
    return side == online::Side::White ? "White" : "Black";
}
// Who makes the move numbered `ply`: White the odd ones.
inline online::Side moverOf(int ply) {
    return ply % 2 == 1 ? online::Side::White : online::Side::Black;
}

// The clocks the server last told, `since` then: the running side's counted
// down, once both first moves are made (they are off the clock).
inline std::optional<online::Clocks> clocksSince(std::optional<online::Clocks> clocks, int ply,
                                                 std::chrono::steady_clock::duration since) {
    if (!clocks || !clocks->running || ply < 2)
        return clocks;
    online::Millis& running =
        *clocks->running == online::Side::White ? clocks->white : clocks->black;
    running =
        std::max(running - std::chrono::duration_cast<online::Millis>(since), online::Millis(0));
    return clocks;
}

}  // namespace quill
