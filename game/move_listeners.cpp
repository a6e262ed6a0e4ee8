// SPDX-License-Identifier: MIT
#include "game/move_listeners.h"

#include <utility>
#include <vector>

namespace quill {
namespace {

std::vector<MoveListener>& listeners() {
    static std::vector<MoveListener> all;
    return all;
}

std::vector<MoveNoteListener>& noteListeners() {
    static std::vector<MoveNoteListener> all;
    return all;
}

}  // namespace

void addMoveListener(MoveListener listener) {
    listeners().push_back(std::move(listener));
}

void clearMoveListeners() {
    listeners().clear();
    noteListeners().clear();
}

void tellMoveListeners(const NamedDrag& move, GamePhase mover) {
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

}  // namespace quill
