// SPDX-License-Identifier: MIT
#include "game/move_listeners.h"

#include <utility>
#include <vector>

namespace quill {
namespace {

// Keeps separate callback lists for moves, notes on moves and new games, and calls the entries of
// a list in the order they were added. Each list is a function-local static built on first use, so
// registering does not depend on the initialisation order of other globals. Clearing empties all
// three together.
std::vector<MoveListener>& listeners() {
    static std::vector<MoveListener> all;
    return all;
}

std::vector<MoveNoteListener>& noteListeners() {
    static std::vector<MoveNoteListener> all;
    return all;
}

std::vector<NewGameListener>& newGameListeners() {
    static std::vector<NewGameListener> all;
    return all;
}

}  // namespace

void addMoveListener(MoveListener listener) {
    listeners().push_back(std::move(listener));
}

void clearMoveListeners() {
    listeners().clear();
    noteListeners().clear();
    newGameListeners().clear();
}

void tellMoveListeners(const NamedDrag& move, GamePhase mover) {
    // The loop walks the live vector, so a listener must not add or clear move listeners while it
    // is being told.
    for (const MoveListener& listener : listeners()) {
        listener(move, mover);
    }
}

void addMoveNoteListener(MoveNoteListener listener) {
    noteListeners().push_back(std::move(listener));
}

void tellMoveNote(const std::string& note) {
    for (const MoveNoteListener& listener : noteListeners()) {
        listener(note);
    }
}

void addNewGameListener(NewGameListener listener) {
    newGameListeners().push_back(std::move(listener));
}

void tellNewGame() {
    for (const NewGameListener& listener : newGameListeners()) {
        listener();
    }
}

}  // namespace quill
