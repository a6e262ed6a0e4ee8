#pragma once
// The computer's side of a game against the computer. On the computer's turn
// it searches a copy of the board on a worker thread, so the window keeps
// drawing; then it shows the chosen move as a drag in progress for half a
// second and releases it through the same path as a mouse release.
// No GL, GLUT or SDL here: the callbacks hand it plain numbers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "engine/level.h"
#include "engine/search.h"
#include "game/game_phase.h"

namespace quill {

class ComputerPlayer {
public:
    using Clock = std::chrono::steady_clock;
    // How long the chosen move is shown before it is made.
    static constexpr Clock::duration kShowFor = std::chrono::milliseconds(500);

    // Plays `turn` (WhiteTurn or BlackTurn) at `level`; `seed` varies the easy level's play.
    ComputerPlayer(GamePhase turn, engine::Level level, std::uint64_t seed);
    // Stops a search under way and waits for its thread.
    ~ComputerPlayer();
    ComputerPlayer(const ComputerPlayer&) = delete;
    ComputerPlayer& operator=(const ComputerPlayer&) = delete;

    // True on the computer's turn: the player's presses do nothing then.
    bool isToMove() const { return gamePhase == turn_; }
    // True while the chosen move is shown: pointer motion leaves the drag record alone.
    bool isShowingMove() const { return stage_ == Stage::Showing; }

    // Takes the computer's turn one step on, at time `now`: starts the search,
    // shows the move once it is found, and releases it once it has been shown
    // for kShowFor. Does nothing on the player's turn.
    void update(Clock::time_point now);

private:
    enum class Stage { Waiting, Searching, Showing };

    void startSearch();
    void showMove(Clock::time_point now);
    void releaseMove();

    const GamePhase turn_;
    const engine::Level level_;
    std::mt19937_64 seeds_;
    Stage stage_ = Stage::Waiting;
    engine::Searcher searcher_;  // the worker's alone while a search runs
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_{false};
    engine::ComputerMove move_{};  // written by the worker before found_
    Clock::time_point shownAt_{};
};

// The running game's computer player, made when the command line asks for one.
void startComputerPlayer(GamePhase turn, engine::Level level);
// Stops it before the program ends; safe to call when there is none.
void stopComputerPlayer();

// The hooks the callbacks call; in a two-player game they do what the game
// always did.
bool computerIsToMove();
void playComputerTurn();  // from the idle callback
// The motion callbacks of a game against the computer: while the computer's
// move is shown only the pointer is tracked, otherwise they are the game's own.
void onMouseMotionAgainstComputer(int x, int y);
void onPassiveMotionAgainstComputer(int x, int y);

}  // namespace quill
