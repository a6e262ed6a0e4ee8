// SPDX-License-Identifier: MIT
#include "players/watch_player.h"

#include <algorithm>
#include <thread>
#include <variant>
#include <vector>

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/notation.h"
#include "game/reach.h"
#include "players/online_sides.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using online::ServerMessage;
using online::Side;
using Clock = OtherSide::Clock;

// Connecting, and each answer the server owes, within these; a watcher has
// no seat to lose, so a first connection that fails is said at once.
constexpr auto kConnectTime = 6s;
// Follows a numbered game on a server without holding a seat, and plays its moves on this window's
// board. update() drives the states: connect, send Hello, await Welcome, send Watch, await
// Watching, then take live messages. Until the first success a lost connection is final;
// afterwards it leads to Away and a redial through the same steps. Moves go first into tracker_,
// and makeMoves() then brings the board level with it, made_ counting those done here.
constexpr auto kAnswerTime = 3s;

}  // namespace

WatchPlayer::WatchPlayer(OnlineRequest request, std::unique_ptr<OnlineShell> shell,
                         std::ostream& notes)
    : request_(std::move(request)), shell_(std::move(shell)), notes_(notes) {
    // Set before the connection starts, so that its first handshake already knows the extra CA.
    if (!request_.caFile.empty())
        client_.trustCertificates(request_.caFile);
    client_.startConnect(request_.server, kConnectTime);
    stepEnds_ = Clock::now() + kConnectTime;
}

// Blocks, calling update() about every 2 ms until the game is shown or the attempt has ended. The
// steps are bounded: 6 s to connect, then 3 s each for Welcome and Watching, so about 12 s at
// worst.
std::unique_ptr<WatchPlayer> WatchPlayer::open(const OnlineRequest& request,
                                               std::unique_ptr<OnlineShell> shell,
                                               std::ostream& notes, std::string* why) {
    auto player = std::make_unique<WatchPlayer>(request, std::move(shell), notes);
    while (player->state_ != State::Watching && player->state_ != State::Ended) {
        player->update(Clock::now());
        std::this_thread::sleep_for(2ms);
    }
    if (!player->failure_.empty()) {
        *why = player->failure_;
        return nullptr;
    }
    return player;
}

void WatchPlayer::update(Clock::time_point now) {
    switch (state_) {
        case State::Ended:
            return;
        case State::Away:
            if (now >= nextTry_) {
                client_.startConnect(request_.server, kConnectTime);
                stepEnds_ = now + kConnectTime;
                state_ = State::Redialing;
            }
            return;
        case State::Connecting:
        case State::Redialing:
            client_.poll();
            if (client_.isConnecting())
                return;
            if (!client_.isOpen()) {
                if (state_ == State::Connecting)
                    return fail(client_.closeReason());
                return lost(now);
            }
            client_.send(online::Hello{});
            state_ = State::Greeting;
            stepEnds_ = now + kAnswerTime;
            return;
        default:
            break;
    }
    const std::vector<ServerMessage> messages = client_.poll();
    // Messages that came with a close are still handled below before the close is acted on, so an
    // End sent just before it is not taken for a lost connection.
    const bool closed = !client_.isOpen();
    for (const ServerMessage& message : messages) {
        take(message, now);
        // Leaving here keeps the server's normal close after an End from starting a reconnection.
        if (state_ == State::Ended)
            return;
    }
    if (closed) {
        if (!everWatched_)
            return fail("the server at " + request_.server + " closed the connection");
        return lost(now);
    }
    // The deadline binds only while an answer is owed. In Watching the server may stay silent for
    // as long as the players think.
    if (state_ != State::Watching && now >= stepEnds_) {
        if (!everWatched_)
            return fail("the server at " + request_.server + " did not answer in time");
        // The connection is still open here, unlike in the closed case above, so it is given up
        // before a new one is dialled.
        client_.drop();
        return lost(now);
    }
    // Runs even when no message came, because moves told while the window was not yet in a turn
    // phase are still waiting in tracker_.
    makeMoves();
}

// Reads one message according to the state. Error and Watching are looked at before the test for
// State::Watching because they are the answers awaited in Asking; the kinds after that test are
// ignored until the game is shown.
void WatchPlayer::take(const ServerMessage& message, Clock::time_point now) {
    if (state_ == State::Greeting) {
        if (!std::holds_alternative<online::Welcome>(message))
            return fail("the server at " + request_.server + " does not speak this game's version");
        client_.send(online::Watch{request_.watched});
        state_ = State::Asking;
        stepEnds_ = now + kAnswerTime;
        return;
    }
    if (const auto* error = std::get_if<online::Error>(&message)) {
        // Only in Asking is an error the answer to our request and so the end of the attempt; at
        // other times it is noted and watching goes on.
        if (state_ != State::Asking)
            return note("the server answered: " + error->code);
        if (error->code == "no-such-game") {
            return fail("no game numbered " + std::to_string(request_.watched) +
                        " can be watched at " + request_.server);
        }
        return fail("the server at " + request_.server +
                    " refused to show the game: " + error->code);
    }
    if (const auto* watching = std::get_if<online::Watching>(&message))
        return onWatching(*watching, now);
    if (state_ != State::Watching)
        return;
    if (const auto* move = std::get_if<online::MoveMade>(&message)) {
        // clocksAt() counts the running side down from this moment, so it has to move with each
        // move told.
        clocksAt_ = now;
        if (!tracker_.take(*move)) {
            return stop("the server sent move " + std::to_string(move->ply) +
                        " out of order or against the rules");
        }
    } else if (const auto* drag = std::get_if<online::OpponentDrag>(&message)) {
        onDrag(drag->drag);
    } else if (const auto* presence = std::get_if<online::Presence>(&message)) {
        onPresence(*presence);
    } else if (const auto* watchers = std::get_if<online::Watchers>(&message)) {
        shell_->showWatchers(watchers->count);
    } else if (const auto* offered = std::get_if<online::Offered>(&message)) {
        if (offered->what == online::OfferKind::Draw)
            note(std::string(sideWord(offered->side)) + " offers a draw");
    } else if (const auto* end = std::get_if<online::End>(&message)) {
        tracker_.take(*end);
        finish(end->outcome);
    }
}

void WatchPlayer::onWatching(const online::Watching& watching, Clock::time_point now) {
    if (watching.game != request_.watched)
        return stop("the server showed another game than the one asked for");
    tracker_.take(watching);
    clocksAt_ = now;
    state_ = State::Watching;
    if (!everWatched_) {
        // The moves so far follow at once: they are laid on the board silently.
        laidSilently_ = watching.ply;
        note("watching game " + std::to_string(watching.game) + " at " + request_.server +
             (watching.started ? ", at move " + std::to_string(watching.ply)
                               : ": it waits for an opponent"));
        shell_->gameBegins();
    } else {
        // Starts the span that retry_.lost() measures: a connection lost again within 8 s counts
        // as one more failed try. The first success makes no such call, and RetryWait then treats
        // its loss as one held long enough.
        retry_.back(now);
        note("back watching game " + std::to_string(watching.game));
    }
    everWatched_ = true;
    if (!watching.white || !watching.black) {
        note(std::string(sideWord(watching.white ? Side::Black : Side::White)) +
             " is away; nobody moves until they are back");
    }
}

// A drag that comes while moves are still waiting is dropped, not queued, as it belongs to a later
// position than the board shows. With made_ at 4 the next ply is 5, an odd one, so the drag is
// shown only in White's turn.
void WatchPlayer::onDrag(const online::Drag& drag) {
    // The drag is the mover's: the side whose turn it is on this board, once
    // every move told has been made here.
    if (made_ < tracker_.ply() || gamePhase != turnOf(moverOf(made_ + 1)))
        return;
    if (drag.pressed) {
        theirDrag_.show(drag.anchor, drag.x, drag.y);
    } else {
        theirDrag_.drop();
    }
}

void WatchPlayer::onPresence(const online::Presence& presence) {
    // A side that is gone sends no release, so its drag would otherwise stay on the board.
    if (!presence.present)
        theirDrag_.drop();
    note(std::string(sideWord(presence.side)) +
         (presence.present ? " is back"
                           : "'s connection dropped; nobody moves until they are back"));
}

void WatchPlayer::finish(const online::Outcome& outcome) {
    // Moves that came in the same batch as the End must be made now: once the state is Ended,
    // update() returns before it reaches makeMoves().
    makeMoves();
    state_ = State::Ended;
    theirDrag_.drop();
    client_.close();
    // Any result but White names White here, None included, so Left and Abandoned test for None
    // before they use the name.
    const std::string loser =
        sideWord(outcome.result == online::Result::White ? Side::Black : Side::White);
    switch (outcome.cause) {
        case online::EndCause::Win:
        case online::EndCause::Drawn:
            break;  // the board shows it once the last move is made here
        case online::EndCause::Left:
            note(outcome.result == online::Result::None ? "the game ended before it began"
                                                        : loser + " resigns");
            break;
        case online::EndCause::Abandoned:
            note(outcome.result == online::Result::None
                     ? "the game ended: nobody came in time"
                     : loser + " was away too long: the game is abandoned");
            break;
        case online::EndCause::Time:
            note(loser + " ran out of time");
            break;
        case online::EndCause::Aborted:
            note("the game is aborted: a side made no first move within 30 seconds");
            break;
        case online::EndCause::Agreed:
            note("the game is drawn by agreement");
            break;
        case online::EndCause::Length:
            note("the game is drawn: it reached " + std::to_string(online::kLongestGame) +
                 " moves, the longest a game may be");
            break;
    }
}

// The moves told and not yet made here, in order, once the board is in play:
// those the game had when watching began laid at once, the others through
// the release path as a player's are.
void WatchPlayer::makeMoves() {
    const std::vector<std::string>& moves = tracker_.moves();
    // The phase is tested again before each move, since the one just made may have won or drawn
    // the game.
    while (made_ < static_cast<int>(moves.size()) && isTurnPhase(gamePhase)) {
        const std::string& name = moves[static_cast<std::size_t>(made_)];
        const std::optional<NamedDrag> drag = parseMove(name);
        // moves[made_] is ply made_ + 1, so with made_ at 0 the move must be White's. The parse is
        // tested first because classifyDrag() reads through drag.
        if (!drag || gamePhase != turnOf(moverOf(made_ + 1)) ||
            classifyDrag(drag->anchor, drag->hover, drag->mirror()) == DragMove::Refused) {
            return stop("the server's move " + name + " is no move on this board");
        }
        ++made_;
        // made_ already counts this move: for a game joined at ply 12, moves 1 to 12 are laid and
        // 13 is released. The limit is set only on first joining, so moves missed during a
        // reconnection are released too.
        if (made_ <= laidSilently_) {
            theirDrag_.layMove(*drag);
        } else {
            theirDrag_.makeMove(*drag);
        }
    }
}

std::optional<online::Clocks> WatchPlayer::clocksAt(Clock::time_point now) const {
    // Outside Watching the clocks stand as last told. While watching, 60 s told for the running
    // side 5 s ago reads as 55 s, once ply 2 is reached.
    if (state_ != State::Watching)
        return tracker_.clocks();
    return clocksSince(tracker_.clocks(), tracker_.ply(), now - clocksAt_);
}

// The connection is lost, or a try to get the game back failed. A server
// that shows the game and then sends what cannot be read is tried ever more
// slowly, as the player tries it (players/retry_wait.h).
void WatchPlayer::lost(Clock::time_point now) {
    // The state still tells which case this is, so it is read before it becomes Away. Only the
    // loss of a shown game is announced; failed tries stay silent and lengthen the wait, before
    // jitter, from 250 ms to 500, 1000 and so on up to 8 s.
    if (state_ == State::Watching) {
        note("the connection to the server was lost (" + client_.closeReason() + "); reconnecting");
        nextTry_ = retry_.lost(now);
    } else {
        nextTry_ = retry_.failed(now);
    }
    theirDrag_.drop();
    state_ = State::Away;
}

// The reason goes to failure_, which makes open() return null, and to the shell; it is not written
// to notes_.
void WatchPlayer::fail(const std::string& why) {
    failure_ = why;
    state_ = State::Ended;
    client_.drop();
    shell_->showFailure(why);
}

// Ends the watch on a fault in what the server sent. Unlike fail(), it writes the line to notes_
// and leaves failure_ as it was.
void WatchPlayer::stop(const std::string& line) {
    state_ = State::Ended;
    theirDrag_.drop();
    client_.drop();
    note(line);
}

void WatchPlayer::note(const std::string& line) {
    // Only an immediate repeat is held back; the same line is written again once another has come
    // between.
    if (line == lastNote_)
        return;
    lastNote_ = line;
    notes_ << "quillmere: " << line << std::endl;
}

// Hands the player over to the window's callbacks, whose idle hook calls update() from then on;
// the side installed before is destroyed first.
void startWatchPlayer(std::unique_ptr<WatchPlayer> player) {
    setOtherSide(std::move(player));
}

}  // namespace quill
