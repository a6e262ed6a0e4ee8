// SPDX-License-Identifier: MIT
#pragma once
// The game's output: one line per turn change or result, on standard output;
// and, only in the games that end when nobody can win any more (game/turn.h),
// the notes of those endings, on standard error.

#include "game/game_phase.h"

namespace quill {

constexpr const char* kWhitesTurnLine = "White's Turn";
constexpr const char* kBlacksTurnLine = "Black's Turn";
constexpr const char* kWhiteWinsLine = "WHITE WINS!";
constexpr const char* kBlackWinsLine = "BLACK WINS!";
// On standard error, once each, in the games that end when nobody can win.
constexpr const char* kDrawnLine = "Nobody can win any more: the game is drawn.";
constexpr const char* kWhiteCannotWinLine =
    "White can no longer win: fewer than two white halves are left. Black still can.";
constexpr const char* kBlackCannotWinLine =
    "Black can no longer win: fewer than two black halves are left. White still can.";

// The line that announces `phase` (a turn or a result); null for the screens.
const char* consoleLineFor(GamePhase phase);

// Writes `line` and a newline to standard output and flushes at once.
void announce(const char* line);
// Writes `line` and a newline to standard error and flushes at once.
void notePlayers(const char* line);

}  // namespace quill
