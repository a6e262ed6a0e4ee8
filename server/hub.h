// SPDX-License-Identifier: MIT
#pragma once
// A node's game logic: what each client message does to the store, and
// what each connection is told when a game changes. It holds only the open
// connections and what each has been told; the games live in the store.
// Everything runs on the node's one thread. No Beast here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "online/protocol.h"
#include "server/bus.h"
#include "server/connection.h"
#include "server/limits.h"
#include "server/store.h"

namespace quill::server {

struct HubSettings {
    std::string node;  // this node's name in the store, unique per run
    std::int64_t graceMs = kDefaultGrace.count() * 1000;
    int gamesPerMinute = kDefaultGamesPerMinute;
};

// What each client address did in the current minute, against a limit.
class AddressTally {
public:
    explicit AddressTally(int limit) : limit_(limit) {}
    bool allows(const std::string& address, std::int64_t now);
    void count(const std::string& address, std::int64_t now);
    // Drops the addresses whose minute is out.
    void forgetOld(std::int64_t now);

private:
    int limit_;
    // Per address: the start of its minute, and the count in it.
    std::map<std::string, std::pair<std::int64_t, int>> counts_;
};

class Hub {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch
    Hub(GameStore& store, Bus& bus, HubSettings settings, Clock clock);

    void opened(Connection& connection);
    void closed(Connection& connection);
    void onMessage(Connection& connection, const online::ClientMessage& message);
    // The connection has written everything it was given: it may take more.
    void drained(Connection& connection);
    // A drag already coalesced by the connection: relayed to the opponent as it is.
    void relayDrag(Connection& connection, const online::Drag& drag);
    // An event from another node.
    void onEvent(const std::string& event);
    // Events may have been missed: every game with a connection here is read
    // again and its players told what they have not been told yet.
    void refreshAll();
    // Once a second: renews the lease (taking back this node's seats if it
    // ran out), retries what the store refused before, and sweeps the store.
    void tick();
    // SIGTERM: every seat released with its grace, every connection closed.
    void shutdown();

    std::size_t connections() const { return links_.size(); }
    // Seats whose release the store refused, still to be retried.
    std::size_t pendingReleases() const { return pendingReleases_.size(); }

private:
    // What one connection is and has been told.
    struct Link {
        Connection* connection = nullptr;
        bool greeted = false;
        std::optional<GameId> game;
        online::Side side = online::Side::White;
        int sentPly = 0;
        bool startSent = false;
        bool opponentPresent = true;
        bool running = false;  // started and not ended, as last told
        bool behind = false;   // has more moves to be told once its queue drains
    };

    template <typename M>
    void reply(Link& link, const M& message) {
        link.connection->send(online::encode(online::ServerMessage(message)));
    }
    void refuse(Link& link, const std::string& code, std::optional<int> ply = std::nullopt);

    void hello(Link& link, const online::Hello& message);
    void create(Link& link, const online::Create& message);
    void join(Link& link, const online::Join& message);
    void seek(Link& link);
    void resume(Link& link, const online::Resume& message);
    void move(Link& link, const online::MoveRequest& message);
    void leave(Link& link);

    void seat(Link& link, GameId game, online::Side side, int knownPly, bool started);
    void unseat(Link& link);
    SeatHolder holder(const Link& link) const;
    // Tells every local connection of the game what it has not been told yet.
    void refresh(GameId game);
    // Refreshes; a game the store could not be read for is refreshed again
    // at the next tick. Never throws.
    void refreshOrRetry(GameId game);
    // Refreshes here and tells the other nodes. Never throws.
    void changed(GameId game);
    // Releases a seat with its grace, or keeps trying at each tick.
    void release(GameId game, online::Side side, std::uint64_t connection, std::int64_t deadline);
    // Renews the lease; when it had run out, takes back the seats of the
    // connections this node still has before anyone's grace runs out.
    void renewLease();
    // Renews the lease first when the node has not for so long that other
    // nodes may have released its seats (a stalled node catching up).
    void catchUpLease();
    void retakeSeats();
    // Time on the store's clock: this node's clock plus the offset measured
    // at the last tick (zero where the store shares this clock).
    std::int64_t now() const { return clock_() + clockOffset_; }

    struct PendingRelease {
        GameId game;
        online::Side side;
        std::uint64_t connection;
        std::int64_t deadline;
    };

    GameStore& store_;
    Bus& bus_;
    HubSettings settings_;
    Clock clock_;
    bool stopping_ = false;
    std::int64_t clockOffset_ = 0;
    std::int64_t lastRenewal_ = 0;  // on this node's clock
    std::int64_t lastForget_ = 0;
    std::unordered_map<Connection*, Link> links_;
    std::unordered_map<GameId, std::vector<Connection*>> seated_;
    std::vector<PendingRelease> pendingReleases_;
    std::set<GameId> stale_;  // games to refresh again
    AddressTally failedTries_{kFailedJoinsPerMinute};
    AddressTally createdGames_;
};

}  // namespace quill::server
