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
#include <string>
#include <unordered_map>
#include <vector>

#include "online/protocol.h"
#include "server/bus.h"
#include "server/connection.h"
#include "server/store.h"

namespace quill::server {

struct HubSettings {
    std::string node;  // this node's name in the store, unique per run
    std::int64_t graceMs = 60'000;
};

class Hub {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch
    Hub(GameStore& store, Bus& bus, HubSettings settings, Clock clock);

    void opened(Connection& connection);
    void closed(Connection& connection);
    void onMessage(Connection& connection, const online::ClientMessage& message);
    // A drag already coalesced by the connection: relayed to the opponent as it is.
    void relayDrag(Connection& connection, const online::Drag& drag);
    // An event from another node.
    void onEvent(const std::string& event);
    // Events may have been missed: every game with a connection here is read
    // again and its players told what they have not been told yet.
    void refreshAll();
    // Once a second: renews the lease and sweeps the store.
    void tick();
    // SIGTERM: every seat released with its grace, every connection closed.
    void shutdown();

    std::size_t connections() const { return links_.size(); }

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
    // Tells every local connection of the game what it has not been told yet.
    void refresh(GameId game);
    // Refreshes here and tells the other nodes.
    void changed(GameId game);
    bool mayTry(const std::string& address);
    void failedTry(const std::string& address);

    GameStore& store_;
    Bus& bus_;
    HubSettings settings_;
    Clock clock_;
    bool stopping_ = false;
    std::unordered_map<Connection*, Link> links_;
    std::unordered_map<GameId, std::vector<Connection*>> seated_;
    // Failed joins per address in the current minute: its start, and the count.
    std::map<std::string, std::pair<std::int64_t, int>> failedTries_;
};

}  // namespace quill::server
