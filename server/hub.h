// SPDX-License-Identifier: MIT
#pragma once
// A node's game logic: what each client message does to the store, and
// what each connection is told when a game changes. It holds only the open
// connections and what each has been told; the games live in the store.
// Everything here runs on the node's socket thread; the store is called
// through StoreWork, and what its answers change is changed back on this
// thread. A connection's messages are handled one at a time in the order
// sent: while one waits for the store, the next ones wait behind it. No
// Beast here.

#include <cstdint>
#include <deque>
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
#include "server/store_work.h"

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
    // Counted as the try is made, before the store answers, so that tries
    // from many connections of one address cannot all pass at once.
    void count(const std::string& address, std::int64_t now);
    // A try counted that turned out not to count (a join that found its game).
    void refund(const std::string& address);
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
    Hub(StoreWork& work, Bus& bus, HubSettings settings, Clock clock);

    void opened(Connection& connection);
    void closed(Connection& connection);
    void onMessage(Connection& connection, const online::ClientMessage& message);
    // The connection has written everything it was given: it may take more.
    void drained(Connection& connection);
    // Ends the games here whose side to move is out of time; called often
    // (every kFlagCheckInterval), so a flag falls on time, not at the next tick.
    // Passes on what waits for its interval too (see pace()).
    void checkFlags();
    // Reads the list of games again when it changed and kListInterval has
    // passed, and tells the watcher counts that changed once kWatchersInterval
    // has: checkFlags() calls it.
    void pace();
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
    // SIGTERM: every connection closed, every seat released with its grace.
    void shutdown();
    // True once the seats shutdown() let go of are released (or failed to be).
    bool shutDown() const { return shutDown_; }
    // True while the last tick is with the store (a new one waits for it).
    bool ticking() const { return ticking_; }

    std::size_t connections() const { return links_.size(); }
    // This node's watchers of a game.
    int localWatchers(GameId game) const;
    // Seats whose release the store refused, still to be retried.
    std::size_t pendingReleases() const { return pendingReleases_.size(); }

private:
    // What one connection is and has been told.
    struct Link {
        using Side = online::Side;
        Connection* connection = nullptr;
        bool greeted = false;
        std::optional<GameId> game;
        online::Side side = online::Side::White;
        int sentPly = 0;
        bool startSent = false;
        bool opponentPresent = true;
        bool running = false;          // started and not ended, as last told
        bool ended = false;            // the game has ended, as told: the player may ask a rematch
        bool rematchTaken = false;     // its seat in the rematch is taken, or being taken
        std::optional<Side> toldDraw;  // the draw offer standing, as told
        std::optional<Side> toldRematch;      // the rematch asked for, as told
        int toldDrawPly = 0;                  // the ply the draw offer was last told at
        bool catchingUp = false;              // has more moves to be told once its queue drains
        int pending = 0;                      // its requests with the store: the backlog waits
        std::optional<std::int64_t> judging;  // when the move with the store arrived
        std::optional<GameId> watching;       // the game it watches (never one it plays)
        bool toldWhite = true;                // to a watcher: each player's presence, as told
        bool toldBlack = true;
        int toldWatchers = 0;  // the game's count of watchers, as told
        bool listing = false;  // follows the list of games
        struct Waiting {
            online::ClientMessage message;
            std::int64_t arrived = 0;
        };
        std::deque<Waiting> backlog;  // the messages behind its requests
    };
    // A seat held by one of this node's connections.
    struct HeldSeat {
        std::uint64_t connection;
        GameId game;
        online::Side side;
    };
    struct LeaseResult {
        bool renewed = false;
        std::vector<std::pair<HeldSeat, bool>> retaken;  // each seat, and whether it is ours
    };
    struct TickResult;
    // A game as read for the connections here: the moves after `from`.
    struct Read {
        int from = 0;
        std::optional<GameView> view;
        std::vector<MoveRecord> moves;
        bool failed = false;
        std::string failure;
    };
    // Reads the game for its connections here (none when `from` is empty);
    // runs on a worker, in the job that changed the game, and never throws.
    static Read readGame(GameStore& store, GameId game, std::optional<int> from);
    // The lowest ply told to the game's connections here; none without one.
    std::optional<int> toldFrom(GameId game) const;
    // The same with a connection about to join that knows `joining` plies.
    std::optional<int> toldFrom(GameId game, int joining) const;

    template <typename M>
    void reply(Link& link, const M& message) {
        link.connection->send(online::encode(online::ServerMessage(message)));
    }
    void refuse(Link& link, const std::string& code, std::optional<int> ply = std::nullopt);
    Link* find(std::uint64_t connection);

    // A message is handled now, or waits behind the one with the store.
    // `arrived`: when the node read it, on the store's clock.
    void accept(Link& link, const online::ClientMessage& message, std::int64_t arrived);
    void handle(Link& link, const online::ClientMessage& message, std::int64_t arrived);
    // Sends a client's request to the store: `job` on a worker, then `done`
    // here with its result, and the link's next messages after it. `done`
    // gets no link when the connection closed meanwhile: it must undo or
    // release what the job took. A full queue or a failed job is answered
    // "unavailable", and nothing changes here; then `unanswered` gives back
    // what was counted for the request. False for a full queue. The link's
    // later messages wait until all its requests are answered, the node's
    // own for it (taking a rematch's seat) as well as the client's.
    template <typename Result, typename Job, typename Done>
    bool request(Link& link, StoreWork::Lane lane, Job job, Done done,
                 std::function<void()> unanswered = {});
    void settle(std::uint64_t connection);

    void hello(Link& link, const online::Hello& message);
    void create(Link& link, const online::Create& message);
    void join(Link& link, const online::Join& message);
    void seek(Link& link, const online::Seek& message);
    void offer(Link& link, const online::Offer& message);
    void decline(Link& link, const online::Decline& message);
    // The game this link's game ended into by a rematch: its seat taken for it.
    void takeRematchSeat(Link& link, GameId rematch);
    // Leaves an ended game behind before another one: its seat is let go,
    // and a rematch it asked for with it.
    void leaveEnded(Link& link);
    // Whether a move of `game` that arrived by `by` waits here to be judged:
    // its flag waits for it.
    bool moveComing(GameId game, std::int64_t by) const;
    void resume(Link& link, const online::Resume& message);
    void move(Link& link, const online::MoveRequest& message, std::int64_t arrived);
    void leave(Link& link);
    void relay(Link& link, const online::Drag& drag);
    void list(Link& link);
    void unlist(Link& link);
    void watch(Link& link, const online::Watch& message);
    // Stops watching, if it watched; nothing is said.
    void unwatch(Link& link);

    void seat(Link& link, GameId game, online::Side side, int knownPly, bool started);
    void unseat(Link& link);
    SeatHolder holder(std::uint64_t connection) const;
    // Reads the game and tells every local connection of it what it has not
    // been told yet; a game the store could not be read for is read again
    // at the next tick. One read per game at a time: a change meanwhile
    // reads it once more after.
    void refreshOrRetry(GameId game);
    // Tells the game's connections; true when one seated since the read
    // began is behind it and needs a read of its own.
    bool tell(GameId game, const GameView& view, int from, const std::vector<MoveRecord>& moves);
    // The same for the game's watchers here.
    bool tellWatchers(GameId game, const GameView& view, int from,
                      const std::vector<MoveRecord>& moves);
    // Every watcher of the game, on every node, as last counted.
    int watcherTotal(GameId game) const;
    // The count of this node's watchers of the game changed: told at the next pace().
    void countChanged(GameId game) { countsDue_.insert(game); }
    void tellCounts();
    // At each tick: this node's counts told again, and the other nodes'
    // counts not heard for too long dropped.
    void renewCounts();
    // A game changed: the list is read again at the next pace(), if anyone follows it.
    void listChanged() { listDirty_ = !listers_.empty(); }
    void readList();
    // Tells the list's followers how the list as read differs from what they were told.
    void retellList();
    // Tells what was read, or reads again at the next tick when it failed.
    void told(GameId game, const Read& read);
    // Once the store has the change: refreshes here and tells the other nodes.
    void changed(GameId game);
    void changed(GameId game, const Read& read);
    // Releases a seat with its grace, or keeps trying at each tick.
    void release(GameId game, online::Side side, std::uint64_t connection, std::int64_t deadline);
    // A seat taken for a connection that closed before it was told.
    void abandon(GameId game, online::Side side, std::uint64_t connection);
    // When the node has not renewed its lease for so long that other nodes
    // may have released its seats (a stalled node catching up), `action`
    // waits until the lease is renewed and the seats taken back; true then.
    template <typename Action>
    bool heldForLease(Action action);
    // Renews the lease; when it had run out, takes back the seats of the
    // connections this node still has before anyone's grace runs out. Runs
    // on a worker.
    static LeaseResult renewLease(GameStore& store, const std::string& node, std::int64_t now,
                                  const std::vector<HeldSeat>& seats);
    std::vector<HeldSeat> heldSeats() const;
    void leaseRenewed(const LeaseResult& result);
    void tickDone(const TickResult& result);
    // Time on the store's clock: this node's clock plus the offset measured
    // at the last tick (zero where the store shares this clock).
    std::int64_t now() const { return clock_() + clockOffset_; }

    struct PendingRelease {
        GameId game;
        online::Side side;
        std::uint64_t connection;
        std::int64_t deadline;
    };

    struct Refreshing {
        bool again = false;  // the game changed while it was read
    };

    StoreWork& work_;
    Bus& bus_;
    HubSettings settings_;
    Clock clock_;
    bool stopping_ = false;
    bool shutDown_ = false;
    bool ticking_ = false;   // a tick is with the store
    bool renewing_ = false;  // a renewal of the lease is with the store
    std::int64_t clockOffset_ = 0;
    std::int64_t lastRenewal_ = 0;  // on this node's clock
    std::int64_t lastLeaseTry_ = 0;
    std::int64_t lastForget_ = 0;
    std::unordered_map<std::uint64_t, Link> links_;  // by connection number
    std::unordered_map<GameId, std::vector<std::uint64_t>> seated_;
    std::unordered_map<GameId, Refreshing> refreshing_;
    std::vector<PendingRelease> pendingReleases_;
    std::set<GameId> stale_;  // games to refresh again
    std::vector<std::function<void()>> heldForLease_;
    // The watchers here, by game; the other nodes' counts, by game and node,
    // with when each was last heard (each node tells its own again at every
    // tick, and one not heard for kLeaseTime is dropped: that node is gone);
    // and this node's count as last told to the others.
    struct RemoteCount {
        int count = 0;
        std::int64_t heard = 0;
    };
    std::unordered_map<GameId, std::vector<std::uint64_t>> watchers_;
    std::unordered_map<GameId, std::map<std::string, RemoteCount>> remoteWatchers_;
    std::unordered_map<GameId, int> publishedCounts_;
    std::set<GameId> countsDue_;
    std::int64_t lastCounts_ = 0;
    // The list's followers, the list as last read (newest first), and what
    // the followers were told of it; fresh while someone has followed it
    // since the last read.
    std::set<std::uint64_t> listers_;
    std::vector<ListedGame> listRows_;
    std::vector<online::Listed> listTold_;
    bool listFresh_ = false;
    bool listDirty_ = false;
    bool listReading_ = false;
    std::int64_t lastListRead_ = 0;
    // When each running game here loses on time, on the store's clock, as last read.
    std::unordered_map<GameId, std::int64_t> flagAt_;
    AddressTally failedTries_{kFailedJoinsPerMinute};
    AddressTally createdGames_;
};

}  // namespace quill::server
