// SPDX-License-Identifier: MIT
#pragma once
// Plays a game record back in the window. Once the game is under way it
// shows each recorded move as a drag for a moment and releases it as the
// mouse does, so the board, the preview and the console lines are the
// original game's. The player's presses do nothing during a replay.
// No GL, GLUT or SDL here.

#include <cstddef>
#include <string>

#include "game/record.h"
#include "players/move_show.h"
#include "players/other_side.h"

namespace quill {

class ReplayPlayer : public OtherSide {
public:
    // The pause after each move before the next is shown.
    static constexpr Clock::duration kPauseAfter = std::chrono::milliseconds(250);

    // `record` read from the file named `path` (named in error messages).
    ReplayPlayer(std::string path, GameRecord record);

    bool ownsPresses() const override { return true; }
    bool ownsDragRecord() const override { return show_.isShowing(); }
    void update(Clock::time_point now) override;
    // The wait cursor while the record plays, not once it has ended.
    bool keepsPlayerWaiting() const override { return !finished_; }

    // True once every move is made or the replay has stopped at a bad line.
    bool isFinished() const { return finished_; }

private:
    void showNextMove(Clock::time_point now);
    // Ends the replay with one line on standard error naming the file and line.
    void stop(int line, const std::string& why);

    const std::string path_;
    const GameRecord record_;
    std::size_t next_ = 0;
    MoveShow show_;
    Clock::time_point releasedAt_{};
    bool finished_ = false;
};

// Makes the running game's other side play `record`, read from `path`.
void startReplay(const std::string& path, GameRecord record);

}  // namespace quill
