// SPDX-License-Identifier: MIT
#include "players/computer_player.h"

#include <memory>
#include <random>

namespace quill {

// Takes at most one stage per call, so a found move is laid out in one call and released in a
// later one.
void ComputerPlayer::update(Clock::time_point now) {
    switch (stage_) {
        case Stage::Waiting:
            if (isToMove()) {
                startSearch();
            }
            break;
        case Stage::Searching:
            if (searchFinished()) {
                stage_ = Stage::Showing;
                show_.start(move_.anchor, move_.hover, now);
            }
            break;
        case Stage::Showing:
            // The release makes the move, so the next Waiting call sees the phase that the move
            // left behind.
            if (show_.update(now)) {
                stage_ = Stage::Waiting;
            }
            break;
    }
}

void startComputerPlayer(GamePhase turn, engine::Level level) {
    setOtherSide(std::make_unique<ComputerPlayer>(turn, level, std::random_device{}()));
}

}  // namespace quill
