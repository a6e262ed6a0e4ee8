// SPDX-License-Identifier: MIT
#include "app/computer_player.h"

#include <memory>

#include "game/board.h"

namespace quill {

ComputerPlayer::ComputerPlayer(GamePhase turn, engine::Level level, std::uint64_t seed)
    : turn_(turn), level_(level), seeds_(seed) {}

ComputerPlayer::~ComputerPlayer() {
    // The worker uses this object's members, so it must end before they go. stop_ is set first so
    // that the search can break off early instead of holding up the join.
    stop_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ComputerPlayer::update(Clock::time_point now) {
    switch (stage_) {
        case Stage::Waiting:
            if (isToMove()) {
                startSearch();
            }
            break;
        case Stage::Searching:
            // The acquire load pairs with the worker's release store, so move_ can be read once
            // found_ is true.
            if (found_.load(std::memory_order_acquire)) {
                worker_.join();
                stage_ = Stage::Showing;
                show_.start(move_.anchor, move_.hover, now);
            }
            break;
        case Stage::Showing:
            if (show_.update(now)) {
                stage_ = Stage::Waiting;
            }
            break;
    }
}

void ComputerPlayer::startSearch() {
    stage_ = Stage::Searching;
    // Cleared before the thread starts: a true left from the last search would make update() take
    // this one as finished.
    found_ = false;
    worker_ = std::thread([this, position = board, seed = seeds_()] {
        move_ = engine::chooseMove(searcher_, position, turn_, level_, seed, &stop_);
        found_.store(true, std::memory_order_release);
    });
}

void startComputerPlayer(GamePhase turn, engine::Level level) {
    setOtherSide(std::make_unique<ComputerPlayer>(turn, level, std::random_device{}()));
}

}  // namespace quill
