// SPDX-License-Identifier: MIT
#pragma once
// Which screen is up and, during play, whose turn it is.

namespace quill {

enum GamePhase : int {
    Title = 0,
    Instructions = 1,
    BlackTurn = 2,
    WhiteTurn = 3,
    WhiteWon = 4,
    BlackWon = 5,
    // Nobody can win any more (game/reach.h). Only the games beyond the
    // two-player game at one mouse end this way; that one plays on.
    Drawn = 6,
};

// The one phase of the running game. Read by the pull rule as the mover's turn.
extern GamePhase gamePhase;

inline bool isTurnPhase(GamePhase phase) {
    return phase == BlackTurn || phase == WhiteTurn;
}
// True once the game is won or drawn: no more moves are made.
inline bool isGameOver(GamePhase phase) {
    return phase == WhiteWon || phase == BlackWon || phase == Drawn;
}

}  // namespace quill
