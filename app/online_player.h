// SPDX-License-Identifier: MIT
#pragma once
// The opponent of an online game, met through a quillmere-server. In play it
// is the network opponent of the LAN game: their moves are made here through
// the release path once this game's own rules accept them, their drag is
// drawn live, and this window's moves and drag go the other way. A dropped
// connection is not a lost game: the player reconnects by itself, with a
// jittered back-off, and catches up on the moves it missed; meanwhile the
// board stays and nobody moves. The seat is kept in a seat file so that the
// same command run again takes it back. Everything about the connection
// goes to standard error. No GL, GLUT, SDL or Beast here: it is polled from
// the idle callback.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/options.h"
#include "app/other_side.h"
#include "game/game_phase.h"

namespace quill {

// What the command line asks of the server.
struct OnlineRequest {
    enum class Way { Seek, Invite, Code };
    std::string server;  // ws://... or wss://...
    Way way = Way::Seek;
    std::string code;                 // for Code: the invite code, canonical
    std::optional<GamePhase> side;    // for Invite: the side of the game created; else random
    std::string caFile;               // another CA to trust for wss://; empty for none
};

// What an online game on the command line, or in the page's address, asks
// of the server; `side` is the side an invite's game is created for.
inline OnlineRequest requestFor(const OnlineGame& game, std::optional<GamePhase> side) {
    OnlineRequest request;
    request.server = game.server;
    request.way = game.invite          ? OnlineRequest::Way::Invite
                  : !game.code.empty() ? OnlineRequest::Way::Code
                                       : OnlineRequest::Way::Seek;
    request.code = game.code;
    request.side = side;
    request.caFile = game.caFile;
    return request;
}

class OnlinePlayer : public OtherSide {
public:
    // Connects, takes back a stored seat or finds a game as asked, and
    // returns the player; null, with one line's reason in `why`, when that
    // cannot be done (nobody answers, a certificate that does not verify, a
    // code no game waits for). Waits at most about ten seconds in all.
    // (The browser's twin cannot wait: it returns at once, finds the game
    // in update() and says on the page when it cannot.)
    static std::unique_ptr<OnlinePlayer> open(const OnlineRequest& request, std::ostream& notes,
                                              std::string* why);
    // Leaves a game under way (the server tells the opponent) and forgets its seat.
    ~OnlinePlayer() override;

    bool ownsPresses() const override;
    bool ownsDragRecord() const override;
    bool keepsPlayerWaiting() const override;
    void update(Clock::time_point now) override;

    // With the window open: a game taken back is laid on the board as it
    // stands, without its console lines, and play goes on from there.
    void enterWindow();

    struct State;

private:
    explicit OnlinePlayer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Makes the online opponent the running game's other side.
void startOnlinePlayer(std::unique_ptr<OnlinePlayer> player);

}  // namespace quill
