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

}  // namespace

void addMoveListener(MoveListener listener) {
    listeners().push_back(std::move(listener));
}

void clearMoveListeners() {
    listeners().clear();
}

void tellMoveListeners(const NamedDrag& move, GamePhase mover) {
    for (const MoveListener& listener : listeners()) {
        listener(move, mover);
    }
}

}  // namespace quill
