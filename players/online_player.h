// SPDX-License-Identifier: MIT
#pragma once
// The opponent of an online game, met through a quillmere-server: the LAN
// opponent's hand on the board (players/opponent_drag.h), plus a connection
// that may drop. A dropped connection is not a lost game: the player
// reconnects by itself and catches up; meanwhile nobody moves. Polled from
// the idle callback, on the desktop and in the page alike.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "game/game_phase.h"
#include "online/client.h"
#include "online/game_tracker.h"
#include "players/online_request.h"
#include "players/opponent_drag.h"
#include "players/other_side.h"
#include "players/retry_wait.h"

namespace quill {

// What the desktop and the page do differently around an online game.
class OnlineShell {
public:
    virtual ~OnlineShell() = default;
    // The seat kept from an earlier run for this request, if any; `note`
    // gets a line for the player when something is wrong with it.
    virtual std::optional<online::Seated> loadSeat(std::string* note) = 0;
    // Keeps the seat for a later run; false, with the reason, when it cannot.
    virtual bool keepSeat(const online::Seated& seat, std::string* why) = 0;
    virtual void forgetSeat() = 0;
    // Where a kept seat lives, for the notes ("the game kept in ...").
    virtual std::string seatPlace() const = 0;
    // An invite code to pass on, shown beside the console's lines, and the
    // game's number when others may watch it (0 when they may not).
    virtual void showInvite(const std::string& /*server*/, const std::string& /*code*/,
                            std::int64_t /*watchable*/) {}
    // The game begins: whatever was shown for the invite can go.
    virtual void gameBegins() {}
    // The game could not be opened, for `why`.
    virtual void showFailure(const std::string& /*why*/) {}
    // Where else the same seat can be taken ("another window"), and what is
    // shown once it has been: the game goes on there, not here.
    virtual std::string elsewhere() const { return "another window"; }
    virtual void showTakenElsewhere() {}
    // How many watch the game, whenever that changes.
    virtual void showWatchers(int /*count*/) {}
};

class OnlinePlayer : public OtherSide {
public:
    enum class State {
        Connecting,  // the first connection
        Greeting,    // hello sent, the server's welcome awaited
        Resuming,    // a kept seat asked back
        CatchingUp,  // the kept game's moves coming in
        Settling,    // what the server says at once after them
        Seating,     // a game asked for, the seat awaited
        Waiting,     // seated, the opponent not there yet
        Playing,
        Away,       // the connection lost; the next try awaited
        Redialing,  // connecting again
        Rejoining,  // the seat asked back on the new connection
        Ended,      // over, stopped on a fault, or never opened
    };

    // Starts connecting; update() takes the opening on.
    OnlinePlayer(OnlineRequest request, std::unique_ptr<OnlineShell> shell, std::ostream& notes);
    // Waits, at most about ten seconds, until the game is found or a kept
    // seat taken back; null, with one line's reason in `why`, when that
    // cannot be done.
    static std::unique_ptr<OnlinePlayer> open(const OnlineRequest& request,
                                              std::unique_ptr<OnlineShell> shell,
                                              std::ostream& notes, std::string* why);
    // Leaves a game under way (the server tells the opponent) and forgets its seat.
    ~OnlinePlayer() override;

    State state() const { return state_; }
    bool isOpening() const;
    // Why the game could not be opened; empty while it could.
    const std::string& failure() const { return failure_; }
    const online::GameTracker& tracker() const { return tracker_; }

    bool ownsPresses() const override;
    bool ownsDragRecord() const override { return theirDrag_.isShowing(); }
    bool keepsPlayerWaiting() const override;
    void update(Clock::time_point now) override;
    // D offers a draw or accepts the opponent's, N declines an offer, and
    // after the end R asks for a rematch or accepts the opponent's request.
    void onKey(unsigned char key) override;
    // Both clocks at `now`: the server's last word, the running side counted
    // down since it came. None before the start.
    std::optional<online::Clocks> clocksAt(Clock::time_point now) const override;

    // With the window open: a game taken back is laid on the board as it
    // stands, without its console lines, and play goes on from there.
    void enterWindow();

private:
    struct Outgoing;

    void take(const online::ServerMessage& message, Clock::time_point now);
    void greet(const online::ServerMessage& message, Clock::time_point now);
    void askForGame(Clock::time_point now);
    void takeSeat(const online::ServerMessage& message);
    void takeResumed(const online::ServerMessage& message, Clock::time_point now);
    void catchUp(const online::ServerMessage& message, Clock::time_point now);
    void settled();
    void forgetKeptGame(const std::string& why, Clock::time_point now);
    void fail(const std::string& why);
    void checkOpeningTime(Clock::time_point now, bool closed);

    void handle(const online::ServerMessage& message);
    void onMove(const online::MoveMade& move);
    void onResumed(const online::Resumed& resumed);
    void onError(const online::Error& error);
    void finish(const online::Outcome& outcome);
    void stop(const std::string& line);
    void onTheirDrag(const online::Drag& drag);
    void onOffer(const online::Offered& offered);
    void afterTheEnd(const online::ServerMessage& message);
    void moveIntoRematch(const online::Seated& seated);
    // What the record says of move `ply`, from the clocks it came with.
    std::optional<std::string> moveNote(const online::MoveMade& move);
    void onDeclined(const online::Declined& declined);
    void makeTheirMoves();
    void sendOurDrag(Clock::time_point now);

    void lost(Clock::time_point now);
    void reconnect(Clock::time_point now);

    void note(const std::string& line);
    void tellInvite(const std::string& code);
    online::Side side() const { return tracker_.side(); }
    GamePhase ownTurn() const;
    int madeHere() const;

    OnlineRequest request_;
    std::unique_ptr<OnlineShell> shell_;
    std::ostream& notes_;
    online::OnlineClient client_;
    online::GameTracker tracker_;  // the game as the server has confirmed it
    std::shared_ptr<Outgoing> outgoing_;
    State state_ = State::Connecting;
    std::string failure_;
    std::string lastNote_;
    bool takenBack_ = false;   // a kept seat taken back as the game opened
    bool wasPlaying_ = false;  // when the connection was lost
    // The opening's deadlines: the whole of it, and the step under way.
    Clock::time_point openingEnds_{};
    Clock::time_point stepEnds_{};
    int resumedPly_ = 0;                     // the kept game's length, as the server gave it
    std::map<int, std::string> theirMoves_;  // by ply: arrived, not yet made here
    OpponentDrag theirDrag_;
    online::Drag lastSentDrag_;
    Clock::time_point lastSent_{};
    RetryWait retry_;
    Clock::time_point nextTry_{};
    Clock::time_point clocksAt_{};  // when the server's clocks last came
    // The clocks as the last move (or the start) left them, for the next
    // move's time; none after a resume, whose moves came without.
    std::optional<online::Clocks> turnClocks_;
    std::map<int, std::string> theirNotes_;  // by ply: the record's note, once made here
    bool inWindow_ = false;                  // enterWindow() has been called
    // The plies of a game taken back after the window opened: laid on the
    // board at once, not shown as drags.
    int laySilently_ = 0;
};

// Makes the online opponent the running game's other side.
void startOnlinePlayer(std::unique_ptr<OnlinePlayer> player);

}  // namespace quill
