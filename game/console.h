// SPDX-License-Identifier: MIT
#pragma once
// The game's only output: one line per turn change or result, on standard output.

#include "game/game_phase.h"

namespace quill {

constexpr const char* kWhitesTurnLine = "White's Turn";
constexpr const char* kBlacksTurnLine = "Black's Turn";
constexpr const char* kWhiteWinsLine = "WHITE WINS!";
constexpr const char* kBlackWinsLine = "BLACK WINS!";

// The line that announces `phase` (a turn or a result); null for the screens.
const char* consoleLineFor(GamePhase phase);

// Writes `line` and a newline to standard output and flushes at once.
void announce(const char* line);

}  // namespace quill
