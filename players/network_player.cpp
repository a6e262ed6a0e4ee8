// SPDX-License-Identifier: MIT
#include "players/network_player.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>
#include <variant>

#include "game/move.h"
#include "game/move_listeners.h"
#include "game/notation.h"

namespace quill {
namespace {

using net::Channel;
using net::Farewell;

// Moves that may arrive before this window is in play: the first move of the
// game, made while this player still reads the instructions. More than this
// many waiting means the opponent moved out of turn.
constexpr std::size_t kMostMovesWaiting = 2;
// How many released states follow a drag on the unreliable channel; sendOurDrag counts them down.
constexpr int kReleaseRepeats = 3;
constexpr auto kJoinStep = std::chrono::milliseconds(5);

std::string versionText(std::uint16_t version) {
    return "version " + std::to_string(version);
}

// What the player is told when the opponent's end of a game under way closes.
std::string playEnding(std::optional<Farewell> farewell) {
    // A connection that closed without a farewell is treated as the opponent leaving.
    switch (farewell.value_or(Farewell::Quit)) {
        case Farewell::Lost:
            return "the connection to the opponent was lost";
        case Farewell::Quit:
            return "the opponent left the game";
        case Farewell::Busy:
        case Farewell::Refused:
            break;
    }
    return "the opponent closed the connection: it refused a message of this game";
}

}  // namespace

// What a joiner is told when the host closes before the handshake is done.
std::string NetworkPlayer::joinRefusal(std::optional<Farewell> farewell) const {
    switch (farewell.value_or(Farewell::Quit)) {
        case Farewell::Lost:
            return "no game answered at " + address_;
        case Farewell::Busy:
            return "the game at " + address_ + " already has two players";
        case Farewell::Refused:
            return "the game at " + address_ + " refused this game";
        case Farewell::Quit:
            break;
    }
    return "the game at " + address_ + " closed the connection";
}

NetworkPlayer::NetworkPlayer(std::shared_ptr<net::NetLink> link, GamePhase side,
                             std::string address, std::ostream& notes)
    : link_(std::move(link)), side_(side), address_(std::move(address)), notes_(notes) {}

NetworkPlayer::~NetworkPlayer() = default;

std::unique_ptr<NetworkPlayer> NetworkPlayer::host(std::uint16_t port, GamePhase side,
                                                   std::ostream& notes, std::string* why) {
    std::shared_ptr<net::NetLink> link = net::NetLink::host(port, why);
    if (!link) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<NetworkPlayer>(new NetworkPlayer(std::move(link), side, "", notes));
}

std::unique_ptr<NetworkPlayer> NetworkPlayer::join(const std::string& hostName, std::uint16_t port,
                                                   std::ostream& notes, std::string* why) {
    std::shared_ptr<net::NetLink> link = net::NetLink::join(hostName, port, why);
    if (!link) {
        return nullptr;
    }
    const std::string address = hostName + ":" + std::to_string(port);
    // WhiteTurn only fills the place until the handshake: onHello gives a joiner the side opposite
    // to the host's.
    std::unique_ptr<NetworkPlayer> player(
        new NetworkPlayer(std::move(link), WhiteTurn, address, notes));
    const Clock::time_point deadline = Clock::now() + kJoinDeadline;
    // Nothing else polls this player yet, so the loop drives update itself. It stops when the
    // handshake is done, when end() has set Ended, or at the deadline.
    while (player->stage_ == Stage::Waiting && Clock::now() < deadline) {
        player->update(Clock::now());
        std::this_thread::sleep_for(kJoinStep);
    }
    // Ended means that end() left its reason in failure_; a player still Waiting here ran out of
    // time, and no reason was recorded.
    if (player->stage_ != Stage::Playing) {
        if (why != nullptr) {
            *why = player->stage_ == Stage::Ended ? player->failure_
                                                  : "no game answered at " + address;
        }
        return nullptr;
    }
    return player;
}

// Also true after the connection has ended, so the board takes no more presses although nobody is
// being waited for.
bool NetworkPlayer::ownsPresses() const {
    return stage_ != Stage::Playing || gamePhase != side_;
}

void NetworkPlayer::update(Clock::time_point now) {
    now_ = now;
    // The steps after this loop rely on the whole batch having been read: a hello in it counts
    // before the silent are turned away, and a move in it is made before this window's drag is
    // sent.
    for (const net::LinkEvent& event : link_->poll()) {
        // An earlier event of the same batch may have ended the connection; the rest of the batch
        // is then dropped.
        if (stage_ == Stage::Ended) {
            break;
        }
        // A connection turned away while this batch was read says nothing
        // more; once in play, only the opponent's connection counts.
        const bool closed = event.kind == net::LinkEvent::Kind::Closed;
        // Closed skips the isLive test, because onEvent must still hear of it to end the game or
        // to forget the newcomer.
        if ((!closed && !link_->isLive(event.connection)) ||
            (stage_ == Stage::Playing && event.connection != opponent_)) {
            continue;
        }
        // Set before the handler runs: end() and onHello act on talking_ and are not handed the
        // connection.
        talking_ = event.connection;
        onEvent(event);
    }
    turnAwaySilentNewcomers();
    makeTheirMoves();
    sendOurDrag(now);
}

void NetworkPlayer::onEvent(const net::LinkEvent& event) {
    switch (event.kind) {
        case net::LinkEvent::Kind::Connected:
            // The host speaks first. A joiner does nothing on connecting and answers the host's
            // hello in onHello.
            if (link_->isHost()) {
                newcomers_.emplace_back(event.connection, now_);
                link_->send(event.connection, Channel::Reliable,
                            net::encodeMessage(net::Hello{net::kProtocolVersion, side_}));
            }
            break;
        case net::LinkEvent::Kind::Received: {
            // Charged before decoding, so a message that turns out malformed counts too. The
            // handshake is not charged, as the stage is still Waiting then.
            if (stage_ == Stage::Playing && isFlooding()) {
                end("the opponent sent more messages than a player's drag makes: more than " +
                        std::to_string(kMessagesPerSecond) + " a second",
                    Farewell::Refused);
                return;
            }
            std::string why;
            const std::optional<net::Message> message =
                net::decodeMessage(event.bytes.data(), event.bytes.size(), &why);
            if (!message) {
                end("the opponent sent something that is not a message of this game: " + why,
                    Farewell::Refused);
                return;
            }
            onMessage(event.channel, *message);
            break;
        }
        case net::LinkEvent::Kind::Closed:
            // A newcomer who leaves before the handshake leaves the host waiting.
            if (stage_ == Stage::Playing) {
                // The player's line comes from the farewell that arrived; the one handed to end()
                // is for the link, whose other end has already closed.
                end(playEnding(event.farewell), Farewell::Lost);
            } else if (!link_->isHost()) {
                end(joinRefusal(event.farewell), Farewell::Lost);
            } else {
                forgetNewcomer(event.connection);
            }
            break;
    }
}

// Refills the allowance for the time since the last message, caps it at kMessageBurst, then takes
// one for this message. From a full 300, 300 messages at once pass and the next is flooding; after
// half a second of quiet 30 more may come. Messages read in one update share now_, so only the
// first of them gets a refill.
bool NetworkPlayer::isFlooding() {
    const double seconds = std::chrono::duration<double>(now_ - allowanceAt_).count();
    allowanceAt_ = now_;
    messageAllowance_ =
        std::min<double>(kMessageBurst, messageAllowance_ + seconds * kMessagesPerSecond);
    if (messageAllowance_ < 1) {
        return true;
    }
    messageAllowance_ -= 1;
    return false;
}

// Has work only on a waiting host: joiners never fill newcomers_, and onHello empties it once an
// opponent is accepted.
void NetworkPlayer::turnAwaySilentNewcomers() {
    std::vector<net::Connection> silent;
    for (const auto& [connection, since] : newcomers_) {
        if (now_ - since >= kHelloDeadline) {
            // Gathered first and ended afterwards, because end() erases from newcomers_ and that
            // would invalidate the iterators of this loop.
            silent.push_back(connection);
        }
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kHelloDeadline).count();
    for (net::Connection connection : silent) {
        // end() turns away whichever connection talking_ names, so it must be set for each one.
        talking_ = connection;
        end("a player who did not say hello within " + std::to_string(seconds) +
                " seconds was turned away",
            Farewell::Refused);
    }
}

// Does nothing for a connection that is not listed, so it may be called again for one already
// turned away.
void NetworkPlayer::forgetNewcomer(net::Connection connection) {
    newcomers_.erase(
        std::remove_if(newcomers_.begin(), newcomers_.end(),
                       [connection](const auto& newcomer) { return newcomer.first == connection; }),
        newcomers_.end());
}

void NetworkPlayer::onMessage(Channel channel, const net::Message& message) {
    const bool live = std::holds_alternative<net::DragState>(message);
    // Drag states must come on the Live channel and everything else on another one; either
    // mismatch ends the connection.
    if (live != (channel == Channel::Live)) {
        end("the opponent sent a message on the wrong channel", Farewell::Refused);
        return;
    }
    // Tested before the stage, so that a hello during play reaches onHello and is reported as a
    // second handshake.
    if (const auto* hello = std::get_if<net::Hello>(&message)) {
        onHello(*hello);
    } else if (stage_ != Stage::Playing) {
        end(std::string("the opponent sent a ") + (live ? "drag" : "move") +
                " before the handshake",
            Farewell::Refused);
    } else if (const auto* drag = std::get_if<net::DragState>(&message)) {
        onTheirDrag(*drag);
    } else {
        // Only queued here; makeTheirMoves checks and makes it once this window is in play. Two
        // may wait, and a third ends the game.
        theirMoves_.push_back(std::get<net::Move>(message));
        if (theirMoves_.size() > kMostMovesWaiting) {
            end("the opponent sent moves out of turn", Farewell::Refused);
        }
    }
}

// Both ends pass through here once. The host checks the version and side it hears, while the
// joiner takes its side from the host's hello and replies. Returning early leaves the stage as
// end() set it: a host still Waiting, a joiner Ended.
void NetworkPlayer::onHello(const net::Hello& hello) {
    if (stage_ != Stage::Waiting) {
        end("the opponent sent a second handshake", Farewell::Refused);
        return;
    }
    const std::string ours = versionText(net::kProtocolVersion);
    if (link_->isHost()) {
        if (hello.version != net::kProtocolVersion) {
            end("a player of network " + versionText(hello.version) +
                    " was turned away: this game speaks " + ours,
                Farewell::Refused);
            return;
        }
        // A hello carries the side its sender plays. A host playing White sends White, the joiner
        // takes Black and replies Black, which equals theirSide() here.
        if (hello.side != theirSide()) {
            end(std::string("a player asking to play ") + net::sideName(hello.side) +
                    ", this game's own side, was turned away",
                Farewell::Refused);
            return;
        }
        link_->accept(talking_);
        // The handshake is over for everyone else too: without this, turnAwaySilentNewcomers would
        // later call end() during play and close the opponent's game.
        newcomers_.clear();
    } else {
        // Settled before the version is compared, because the reply carries it.
        side_ = hello.side == WhiteTurn ? BlackTurn : WhiteTurn;
        // The host hears this game's version even when it does not match, so
        // that both sides can say what is wrong.
        link_->send(Channel::Reliable,
                    net::encodeMessage(net::Hello{net::kProtocolVersion, side_}));
        if (hello.version != net::kProtocolVersion) {
            end("the game at " + address_ + " speaks network " + versionText(hello.version) +
                    ", this game " + ours,
                Farewell::Refused);
            return;
        }
    }
    stage_ = Stage::Playing;
    opponent_ = talking_;
    allowanceAt_ = now_;
    // The listener captures a weak link and a copy of the side, not this player, which it may
    // outlive; once the link is gone it sends nothing. The mover test keeps the opponent's moves,
    // made in this window, from being sent back to them.
    addMoveListener([link = std::weak_ptr<net::NetLink>(link_), side = side_](const NamedDrag& move,
                                                                              GamePhase mover) {
        const std::shared_ptr<net::NetLink> alive = link.lock();
        if (mover == side && alive) {
            alive->send(Channel::Reliable, net::encodeMessage(net::Move{move}));
        }
    });
}

void NetworkPlayer::onTheirDrag(const net::DragState& drag) {
    // A drag from before their last move, or from before this window is in
    // play, is out of date: the unreliable channel may bring it late.
    if (stage_ != Stage::Playing || gamePhase != theirSide() || !theirMoves_.empty()) {
        return;
    }
    // The released state arrives several times, so drop() is also called when their drag is
    // already gone.
    if (!drag.pressed) {
        theirDrag_.drop();
        return;
    }
    theirDrag_.show(drag.anchor, drag.pointerX, drag.pointerY);
}

void NetworkPlayer::makeTheirMoves() {
    // The conditions are tested again for each move, because making one can change the phase. On
    // the title and instructions the queue is left as it is for a later update.
    while (stage_ == Stage::Playing && !theirMoves_.empty() && gamePhase != Title &&
           gamePhase != Instructions) {
        // Copied, since pop_front destroys the element.
        const NamedDrag drag = theirMoves_.front().drag;
        theirMoves_.pop_front();
        const std::string name = moveName(drag.anchor, drag.hover);
        if (gamePhase != theirSide()) {
            end("the opponent moved " + name + " out of turn", Farewell::Refused);
            return;
        }
        // Judged before makeMove, so a refused move never reaches the drag record or the board.
        if (classifyDrag(drag.anchor, drag.hover, drag.mirror()) == DragMove::Refused) {
            end("the opponent's move " + name + " is no move by the rules", Farewell::Refused);
            return;
        }
        theirDrag_.makeMove(drag);
    }
}

void NetworkPlayer::sendOurDrag(Clock::time_point now) {
    // While their drag is showing, the drag record holds it and not this player's own, so there is
    // nothing of ours to send.
    if (stage_ != Stage::Playing || theirDrag_.isShowing() || now - lastSent_ < kLiveInterval) {
        return;
    }
    const OwnDrag own = ownDrag(side_);
    net::DragState state;
    state.pressed = own.pressed;
    if (state.pressed) {
        state.anchor = own.anchor;
        // Each pressed state resets the count. After the button comes up the next three sends, at
        // least kLiveInterval apart, say released, and then nothing is sent until the next press.
        releasesToSend_ = kReleaseRepeats;
    } else if (releasesToSend_ > 0) {
        --releasesToSend_;
    } else {
        return;
    }
    state.pointerX = own.x;
    state.pointerY = own.y;
    link_->send(Channel::Live, net::encodeMessage(state));
    lastSent_ = now;
}

// What ends depends on the stage. A waiting host loses only the connection in talking_ and stays
// Waiting; in any other case the whole link closes and the stage becomes Ended for good.
void NetworkPlayer::end(const std::string& line, Farewell farewell) {
    if (stage_ == Stage::Waiting && link_->isHost()) {
        // A newcomer that does not fit is turned away, and the host waits on.
        link_->turnAway(talking_, farewell);
        forgetNewcomer(talking_);
        note(line);
        return;
    }
    link_->close(farewell);
    theirMoves_.clear();
    theirDrag_.drop();
    // Read before stage_ is overwritten. A waiting host has already returned above, so Waiting
    // here can only be a joiner.
    const bool joining = stage_ == Stage::Waiting;
    stage_ = Stage::Ended;
    if (joining) {
        failure_ = line;  // join() hands it to the caller, who has no window yet
    } else {
        note(line);
    }
}

void NetworkPlayer::note(const std::string& line) {
    // std::endl flushes, so the line shows at once even when the stream is buffered.
    notes_ << "quillmere: " << line << std::endl;
}

void startNetworkPlayer(std::unique_ptr<NetworkPlayer> player) {
    setOtherSide(std::move(player));
}

}  // namespace quill
