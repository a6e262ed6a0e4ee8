// SPDX-License-Identifier: MIT
#pragma once
// The common ending of every move.

#include "game/game_phase.h"

namespace quill {

// Whether the running game ends, drawn, once nobody can win any more
// (game/reach.h), and tells the players on standard error when one side can
// no longer win. Off in the two-player game at one mouse, which plays on as it
// always has; on whenever another side plays (players/other_side.h): the computer,
// a replayed record, a player over the network.
extern bool deadGamesEnd;

// The phase the running game takes after `mover`'s move on the board as it now
// stands: a win, the next turn, or, when dead games end, a draw.
GamePhase phaseAfterRunningMove(GamePhase mover);

// Scans the home rows for a winner (column by column, White's goal row before
// Black's in each), then sets the next phase and announces it. When dead games
// end, a board where nobody can win ends the game as drawn instead, with its
// note on standard error and no turn line.
void passTurnOrDeclareWinner();

}  // namespace quill
