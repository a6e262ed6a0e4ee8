// SPDX-License-Identifier: MIT
#pragma once
// Who hears of each move the running game makes, as it is made: the record
// being written, a player over the network. A listener is told after the
// board has changed and before the turn passes and its console line is printed,
// so whatever it writes is done by the time a watcher sees that line.

#include <functional>
#include <string>

#include "game/game_phase.h"
#include "game/notation.h"

namespace quill {

// `move` as it was dragged, and `mover`, whose turn it was.
using MoveListener = std::function<void(const NamedDrag& move, GamePhase mover)>;

void addMoveListener(MoveListener listener);
void clearMoveListeners();
void tellMoveListeners(const NamedDrag& move, GamePhase mover);

// A remark on the move just made that a record keeps as a comment: how long
// a timed game's move took. Cleared with the move listeners.
using MoveNoteListener = std::function<void(const std::string& note)>;
void addMoveNoteListener(MoveNoteListener listener);
void tellMoveNote(const std::string& note);

// A new game on the same board (an online rematch): what listened to the
// last one may stop. Cleared with the move listeners.
using NewGameListener = std::function<void()>;
void addNewGameListener(NewGameListener listener);
void tellNewGame();

}  // namespace quill
