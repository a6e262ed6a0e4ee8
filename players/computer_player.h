// SPDX-License-Identifier: MIT
#pragma once
// The computer's side of a game against the computer. On the computer's turn
// it searches a copy of the board on a worker thread, so the window keeps
// drawing; then it shows the chosen move as a drag and releases it.
// No GL, GLUT or SDL here: the callbacks hand it plain numbers.

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

#include "engine/level.h"
#include "engine/search.h"
#include "game/game_phase.h"
#include "players/move_show.h"
#include "players/other_side.h"

namespace quill {

class ComputerPlayer : public OtherSide {
public:
    static constexpr Clock::duration kShowFor = MoveShow::kShowFor;

    // Plays `turn` (WhiteTurn or BlackTurn) at `level`; `seed` varies the easy level's play.
    ComputerPlayer(GamePhase turn, engine::Level level, std::uint64_t seed);
    // Stops a search under way and waits for its thread.
    ~ComputerPlayer() override;
    ComputerPlayer(const ComputerPlayer&) = delete;
    ComputerPlayer& operator=(const ComputerPlayer&) = delete;

    // True on the computer's turn: the player's presses do nothing then.
    bool isToMove() const { return gamePhase == turn_; }
    // True while the chosen move is shown.
    bool isShowingMove() const { return show_.isShowing(); }

    bool ownsPresses() const override { return isToMove(); }
    bool ownsDragRecord() const override { return isShowingMove(); }
    // Takes the computer's turn one step on, at time `now`: starts the search,
    // shows the move once it is found, and releases it once it has been shown
    // for kShowFor. Does nothing on the player's turn.
    void update(Clock::time_point now) override;

private:
    enum class Stage { Waiting, Searching, Showing };

    // The search, on a thread (computer_search.cpp) or in the page's worker
    // (computer_search_web.cpp).
    void startSearch();
    // True, once, when the move is found.
    bool searchFinished();

    const GamePhase turn_;
    const engine::Level level_;
    std::mt19937_64 seeds_;
    Stage stage_ = Stage::Waiting;
    engine::Searcher searcher_;  // the worker's alone while a search runs
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_{false};
    engine::ComputerMove move_{};  // written by the worker before found_
    MoveShow show_;
};

// Makes the computer the running game's other side.
void startComputerPlayer(GamePhase turn, engine::Level level);

}  // namespace quill
