// SPDX-License-Identifier: MIT
#include "players/replay_player.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "game/game_phase.h"
#include "game/move.h"

namespace quill {

// Replays a parsed record one move at a time from repeated update() calls. Each call advances the
// drag being shown, waits out the pause after its release, or checks and starts the next move.
// next_ counts the moves started; finished_ is set at the record's end or at the first move that
// does not fit the board, and later updates then do nothing.
ReplayPlayer::ReplayPlayer(std::string path, GameRecord record)
    : path_(std::move(path)), record_(std::move(record)) {
    if (record_.moves.empty() && record_.error && record_.error->line == 0) {
        stop(0, record_.error->message);  // nothing to wait for: say so at once
    }
}

void ReplayPlayer::update(Clock::time_point now) {
    if (finished_) {
        return;
    }
    if (show_.isShowing()) {
        if (show_.update(now)) {
            releasedAt_ = now;
        }
        return;
    }
    // After the first move a phase that is no turn falls through, so that showNextMove() can end
    // the replay or report moves left over after a win or draw.
    if (!isTurnPhase(gamePhase) && next_ == 0) {
        return;  // still on the title or instructions screen
    }
    if (next_ > 0 && now - releasedAt_ < kPauseAfter) {
        return;
    }
    showNextMove(now);
}

void ReplayPlayer::showNextMove(Clock::time_point now) {
    if (next_ == record_.moves.size()) {
        // A record with a bad line still plays the moves read before it; the error is told only
        // once those are done.
        if (record_.error) {
            stop(record_.error->line, record_.error->message);
        }
        finished_ = true;
        return;
    }
    const RecordedMove& recorded = record_.moves[next_];
    const NamedDrag& move = recorded.move;
    const std::string name = moveName(move.anchor, move.hover);
    if (!isTurnPhase(gamePhase)) {
        stop(recorded.line, name + (gamePhase == Drawn ? " comes after the game was drawn"
                                                       : " comes after the game was won"));
        return;
    }
    if (classifyDrag(move.anchor, move.hover, move.mirror()) == DragMove::Refused) {
        stop(recorded.line, name + " is a drag the rules refuse");
        return;
    }
    ++next_;
    show_.start(move.anchor, move.hover, now);
}

void ReplayPlayer::stop(int line, const std::string& why) {
    finished_ = true;
    if (line > 0) {
        std::fprintf(stderr, "quillmere: %s:%d: %s; the replay stops here\n", path_.c_str(), line,
                     why.c_str());
    } else {
        std::fprintf(stderr, "quillmere: cannot replay %s: %s\n", path_.c_str(), why.c_str());
    }
}

void startReplay(const std::string& path, GameRecord record) {
    setOtherSide(std::make_unique<ReplayPlayer>(path, std::move(record)));
}

}  // namespace quill
