// SPDX-License-Identifier: MIT
#pragma once
// The opponent in another window, over the network. Their moves are made here
// as they arrive, once this game's own rules accept them; while they drag,
// their drag is laid into the drag record, so the preview shows it live. This
// window's moves and drag go the other way. Anything the other game sends that
// is not a message of this game, or a move out of turn or against the rules,
// or more messages than a player's drag makes, ends the connection with one
// line on standard error; the board stays.
//
// A host shakes hands with every newcomer on a connection of its own: the
// first whose hello fits becomes the opponent; one that sends anything else,
// or nothing within kHelloDeadline, is turned away, and nothing it sent ever
// reaches the board or the phase.
// No GL, GLUT or SDL here: it is polled from the idle callback.

#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/game_phase.h"
#include "net/link.h"
#include "net/message.h"
#include "online/protocol.h"
#include "players/opponent_drag.h"
#include "players/other_side.h"

namespace quill {

class NetworkPlayer : public OtherSide {
public:
    enum class Stage {
        Waiting,  // a host with no opponent yet, or a joiner before the handshake
        Playing,  // the handshake is done
        Ended,    // the connection is over; the board stays as it was
    };
    // Sends the live drag state this often while this window's player drags:
    // as often as online play does.
    static constexpr Clock::duration kLiveInterval = online::kDragInterval;
    // A joiner gives up when the handshake is not done by then (the name
    // lookup of the host comes before it, outside it).
    static constexpr Clock::duration kJoinDeadline = std::chrono::seconds(9);
    // A host turns away a newcomer that has not said hello by then.
    static constexpr Clock::duration kHelloDeadline = std::chrono::seconds(5);
    // The most messages the opponent may send: a drag sends about 30 a
    // second, and a window that stalled a while reads a burst of them at once.
    static constexpr int kMessagesPerSecond = 60;
    static constexpr int kMessageBurst = 300;

    // Waits on `port` for one opponent; this window plays `side`. Null, with
    // the reason in `why`, when the port cannot be listened on.
    static std::unique_ptr<NetworkPlayer> host(std::uint16_t port, GamePhase side,
                                               std::ostream& notes, std::string* why);
    // Joins the game at `hostName`:`port` and waits for the handshake, at
    // most kJoinDeadline. Null, with the reason in `why`, when it fails.
    static std::unique_ptr<NetworkPlayer> join(const std::string& hostName, std::uint16_t port,
                                               std::ostream& notes, std::string* why);
    ~NetworkPlayer() override;

    Stage stage() const { return stage_; }
    GamePhase side() const { return side_; }  // the side this window plays
    std::uint16_t port() const { return link_->port(); }
    bool isShowingTheirDrag() const { return theirDrag_.isShowing(); }

    // True unless it is this window's turn in a game under way.
    bool ownsPresses() const override;
    bool ownsDragRecord() const override { return theirDrag_.isShowing(); }
    // Once the connection is over nobody is coming: the pointer stays as it is.
    bool keepsPlayerWaiting() const override { return stage_ != Stage::Ended && ownsPresses(); }
    // Reads the network, makes the opponent's moves, shows their drag, sends
    // this window's drag.
    void update(Clock::time_point now) override;

private:
    NetworkPlayer(std::shared_ptr<net::NetLink> link, GamePhase side, std::string address,
                  std::ostream& notes);
    std::string joinRefusal(std::optional<net::Farewell> farewell) const;

    void onEvent(const net::LinkEvent& event);
    bool isFlooding();
    void turnAwaySilentNewcomers();
    void forgetNewcomer(net::Connection connection);
    void onMessage(net::Channel channel, const net::Message& message);
    void onHello(const net::Hello& hello);
    void onTheirDrag(const net::DragState& drag);
    void makeTheirMoves();
    void sendOurDrag(Clock::time_point now);
    // Ends the connection, telling the opponent `farewell` and the player `line`.
    void end(const std::string& line, net::Farewell farewell);
    void note(const std::string& line);
    GamePhase theirSide() const { return side_ == WhiteTurn ? BlackTurn : WhiteTurn; }

    std::shared_ptr<net::NetLink> link_;  // shared with the move listener, which may outlive this
    GamePhase side_;
    const std::string address_;  // a joiner's HOST:PORT
    std::ostream& notes_;
    Stage stage_ = Stage::Waiting;
    std::deque<net::Move> theirMoves_;  // arrived, not yet made
    OpponentDrag theirDrag_;
    Clock::time_point lastSent_{};
    std::string failure_;     // why a join failed
    int releasesToSend_ = 0;  // the released state is sent a few times, in case one is lost
    Clock::time_point now_{};
    net::Connection talking_ = 0;   // the connection whose event is being handled
    net::Connection opponent_ = 0;  // the opponent's connection, once the hands are shaken
    // A host's newcomers that have not said hello yet, and since when.
    std::vector<std::pair<net::Connection, Clock::time_point>> newcomers_;
    // The opponent's messages allowed now, filled up kMessagesPerSecond a second.
    double messageAllowance_ = kMessageBurst;
    Clock::time_point allowanceAt_{};
};

// Makes a network opponent the running game's other side.
void startNetworkPlayer(std::unique_ptr<NetworkPlayer> player);

}  // namespace quill
