// SPDX-License-Identifier: MIT
// The computer's search on the desktop: on a worker thread of its own, on a
// copy of the board, so the window keeps drawing.

#include <memory>

#include "game/board.h"
#include "players/computer_player.h"

namespace quill {

ComputerPlayer::ComputerPlayer(GamePhase turn, engine::Level level, std::uint64_t seed)
    : turn_(turn), level_(level), seeds_(seed) {}

ComputerPlayer::~ComputerPlayer() {
    stop_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ComputerPlayer::startSearch() {
    stage_ = Stage::Searching;
    found_ = false;
    worker_ = std::thread([this, position = board, seed = seeds_()] {
        move_ = engine::chooseMove(searcher_, position, turn_, level_, seed, &stop_);
        found_.store(true, std::memory_order_release);
    });
}

bool ComputerPlayer::searchFinished() {
    if (!found_.load(std::memory_order_acquire))
        return false;
    worker_.join();
    return true;
}

}  // namespace quill
