// SPDX-License-Identifier: MIT
#pragma once
// Watching a game played on a quillmere-server: both sides are played
// elsewhere, and this window shows each move as it comes, the mover's hand
// on the board as it drags, the players coming and going, and the end. The
// window's presses do nothing; a dropped connection is tried again, and the
// moves missed meanwhile are made when it is back. Polled from the idle
// callback, on the desktop and in the page alike. No GL here.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "online/client.h"
#include "online/game_tracker.h"
#include "players/online_player.h"
#include "players/online_request.h"
#include "players/opponent_drag.h"
#include "players/other_side.h"
#include "players/retry_wait.h"

namespace quill {

class WatchPlayer : public OtherSide {
public:
    enum class State {
        Connecting,  // the first connection
        Greeting,    // hello sent, the server's welcome awaited
        Asking,      // watch sent, the game awaited
        Watching,
        Away,       // the connection lost; the next try awaited
        Redialing,  // connecting again
        Ended,      // over, stopped on a fault, or never opened
    };

    // Starts connecting to watch game `request.watched`; update() goes on.
    WatchPlayer(OnlineRequest request, std::unique_ptr<OnlineShell> shell, std::ostream& notes);
    // Waits, at most about ten seconds, until the game is shown; null, with
    // one line's reason in `why`, when it cannot be.
    static std::unique_ptr<WatchPlayer> open(const OnlineRequest& request,
                                             std::unique_ptr<OnlineShell> shell,
                                             std::ostream& notes, std::string* why);

    State state() const { return state_; }
    // Why the game could not be shown; empty while it could.
    const std::string& failure() const { return failure_; }
    const online::GameTracker& tracker() const { return tracker_; }
    // The moves made on this window's board.
    int madeHere() const { return made_; }

    bool ownsPresses() const override { return true; }
    bool ownsDragRecord() const override { return theirDrag_.isShowing(); }
    // Nobody waits on the players: the pointer stays as it is.
    bool keepsPlayerWaiting() const override { return false; }
    void update(Clock::time_point now) override;
    std::optional<online::Clocks> clocksAt(Clock::time_point now) const override;

private:
    void take(const online::ServerMessage& message, Clock::time_point now);
    void onWatching(const online::Watching& watching, Clock::time_point now);
    void onDrag(const online::Drag& drag);
    void onPresence(const online::Presence& presence);
    void finish(const online::Outcome& outcome);
    void makeMoves();
    void lost(Clock::time_point now);
    void fail(const std::string& why);
    void stop(const std::string& line);
    void note(const std::string& line);

    OnlineRequest request_;
    std::unique_ptr<OnlineShell> shell_;
    std::ostream& notes_;
    online::OnlineClient client_;
    online::GameTracker tracker_;  // the game as the server has told it
    OpponentDrag theirDrag_;
    State state_ = State::Connecting;
    Clock::time_point stepEnds_{};
    Clock::time_point clocksAt_{};  // when the server's clocks last came
    Clock::time_point nextTry_{};
    RetryWait retry_;
    int made_ = 0;
    // The moves the game had when watching began: laid on the board at once,
    // without their console lines; the later ones are shown as they come.
    int laidSilently_ = 0;
    bool everWatched_ = false;
    std::string lastNote_;
    std::string failure_;
};

// Makes the watcher the running game's other side.
void startWatchPlayer(std::unique_ptr<WatchPlayer> player);

}  // namespace quill
