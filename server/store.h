// SPDX-License-Identifier: MIT
#pragma once
// Where the games live: games, seats, moves and deadlines, in a real
// database. A node keeps nothing a game needs in its own memory; two
// implementations share this interface, SQLite for one machine and
// PostgreSQL for many. Times are milliseconds since the Unix epoch.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/protocol.h"
#include "server/referee.h"

namespace quill::server {

using GameId = std::int64_t;

// The schema's version; the server creates the schema or upgrades it to this.
constexpr int kSchemaVersion = 5;

// Who may see a game. A seek is listed for everyone; a game between friends
// (an invite, and its rematches) never is: it may be watched by whoever has
// its number only when its inviter allowed it.
enum class Audience { Listed, Watchable, Private };
const char* audienceName(Audience audience);

// Who holds a seat: a node, and the connection on it. A seat taken over by
// a newer connection (on this node or another) is no longer the older
// one's, so the older one's release changes nothing.
struct SeatHolder {
    std::string node;
    std::uint64_t connection = 0;
    SeatHolder(std::string nodeName, std::uint64_t number = 0)
        : node(std::move(nodeName)), connection(number) {}
    SeatHolder(const char* nodeName) : node(nodeName) {}
};

struct SeatInfo {
    bool taken = false;
    bool held = false;                     // a node holds a connection for it
    std::string holder;                    // that node's name, while held
    std::optional<std::int64_t> deadline;  // when not held: the end of its grace period
};

// A game as a client sees it, read in one go.
struct GameView {
    GameId id = 0;
    bool started = false;  // both seats taken
    std::optional<online::Outcome> ended;
    int plies = 0;
    SeatInfo white;
    SeatInfo black;
    online::TimeControl control = online::kDefaultControl;
    online::SideClock whiteClock;
    online::SideClock blackClock;
    // When the side to move was told to move; none unless the game runs.
    std::optional<std::int64_t> turnSince;
    std::optional<online::Side> drawOffer;     // a standing offer of a draw, by that side
    std::optional<online::Side> rematchOffer;  // after the end: who asks for a rematch
    std::optional<GameId> rematch;             // the game a rematch made
    Audience audience = Audience::Listed;
    bool watchable() const { return audience != Audience::Private; }
    const SeatInfo& seat(online::Side side) const {
        return side == online::Side::White ? white : black;
    }
    const online::SideClock& clock(online::Side side) const {
        return side == online::Side::White ? whiteClock : blackClock;
    }
    // The clocks as the players are told them, at `now`: the running side's
    // time counted down since its turn began, once its first move is made.
    online::Clocks clocksAt(std::int64_t now) const;
    // The side to move: White on odd plies to come.
    online::Side toMove() const {
        return plies % 2 == 0 ? online::Side::White : online::Side::Black;
    }
    // When the side to move loses on time (or the game is aborted, before
    // each side's first move); none unless the game runs.
    std::optional<std::int64_t> flagAt() const;
    // How it ends if nothing comes by flagAt().
    online::Outcome flagOutcome() const;
};

// Each side's first move has this long from its turn; the clocks run after it.
constexpr std::int64_t kFirstMoveMs = 30'000;

// What became of an offer, or of declining one.
enum class OfferVerdict {
    Offered,   // it stands
    Accepted,  // the opponent's offer stood: a draw agreed, or a rematch made
    Declined,
    NoOffer,       // nothing to decline or accept
    TooSoon,       // a draw offered again before two more moves
    GameOver,      // a draw asked for after the end
    GameOn,        // a rematch asked for before the end
    OpponentGone,  // a rematch asked for, or accepted, when the other player has left
};
const char* offerCode(OfferVerdict verdict);

struct SeatGrant {
    GameId game = 0;
    online::Side side = online::Side::White;
    bool started = false;  // this seat was the second one
};

// A game on the public list: a seek waiting for an opponent, or a game
// started and not ended. Invites waiting for their code are never listed.
struct ListedGame {
    GameId id = 0;
    bool started = false;
    online::TimeControl control = online::kDefaultControl;
    int plies = 0;
    bool operator==(const ListedGame& o) const {
        return id == o.id && started == o.started && control == o.control && plies == o.plies;
    }
};

// When a move came to the node, and the store's clock as the move is
// recorded: the mover pays for the time up to its arrival, and the next side's
// time runs from the recording, so nobody pays for the node's queue and
// transaction. A plain time is both (for tests and tools).
struct MoveTimes {
    MoveTimes(std::int64_t at) : arrived(at) {}  // NOLINT: a time is both times
    MoveTimes(std::int64_t at, std::function<std::int64_t()> storeClock)
        : arrived(at), clock(std::move(storeClock)) {}
    std::int64_t arrived = 0;
    std::function<std::int64_t()> clock;
    std::int64_t recorded() const { return clock ? std::max(clock(), arrived) : arrived; }
};

struct MoveRecord {
    int ply = 0;
    std::string move;
    std::optional<std::int64_t> leftMs;  // the mover's time left after it, once clocks run
};

class GameStore {
public:
    virtual ~GameStore() = default;

    // A new game on `control` with the creator seated and held by `node`.
    // A Listed game is a seek, waiting for any seeker on the same control;
    // any other waits for its `code`.
    virtual GameId createGame(online::Side creator, const std::optional<std::string>& code,
                              Audience audience, const online::TimeControl& control,
                              const std::string& tokenHash, const SeatHolder& holder,
                              std::int64_t now) = 0;
    // Takes the free seat of the running game waiting for `code`.
    virtual std::optional<SeatGrant> joinByCode(const std::string& code,
                                                const std::string& tokenHash,
                                                const SeatHolder& holder, std::int64_t now) = 0;
    // Takes the free seat of the oldest open seek on `control` whose creator is still held.
    virtual std::optional<SeatGrant> joinSeek(const online::TimeControl& control,
                                              const std::string& tokenHash,
                                              const SeatHolder& holder, std::int64_t now) = 0;
    // The side whose token has this hash, if any.
    virtual std::optional<online::Side> seatOf(GameId game, const std::string& tokenHash) = 0;

    virtual std::optional<GameView> game(GameId game) = 0;
    virtual std::vector<MoveRecord> movesAfter(GameId game, int ply) = 0;
    // The newest `most` listed games across every node, newest first.
    virtual std::vector<ListedGame> listedGames(int most) = 0;

    // Judges, times and records a move in one transaction: the insert under
    // the unique (game, ply) key decides races and repeats. The mover's
    // clock is charged up to the move's arrival with `lagMs` allowed
    // (online/clock.h); a move that came after its time ran out is not
    // made, and the game is lost on time.
    virtual Judgement submitMove(GameId game, online::Side side, int ply, const std::string& move,
                                 std::int64_t lagMs, const MoveTimes& times) = 0;
    // A draw offered by `side`, or the opponent's offer accepted.
    virtual OfferVerdict offerDraw(GameId game, online::Side side, std::int64_t now) = 0;
    virtual OfferVerdict declineDraw(GameId game, online::Side side) = 0;
    // After the end: a rematch asked for by `side`, or the opponent's request
    // accepted, which makes the new game (sides swapped, the same control and
    // audience), its seats free for each player's node to take. Both players
    // must be there (their seats held): else a standing request lapses and
    // the answer is OpponentGone.
    virtual OfferVerdict offerRematch(GameId game, online::Side side, std::int64_t now) = 0;
    virtual OfferVerdict declineRematch(GameId game, online::Side side) = 0;
    // Takes `side`'s seat of a rematch's game for the player of the game
    // before; the second seat taken starts it.
    virtual std::optional<SeatGrant> takeRematchSeat(GameId game, online::Side side,
                                                     const std::string& tokenHash,
                                                     const SeatHolder& holder,
                                                     std::int64_t now) = 0;
    // Ends a running game; false when it had ended already.
    virtual bool endGame(GameId game, const online::Outcome& outcome, std::int64_t now) = 0;

    // A node holds a seat while it has its connection; releasing starts the
    // grace period. holdSeat takes the seat whoever held it (a resume);
    // retakeSeat only a seat nobody holds, or this holder already does (a
    // node back from a stall), and says whether the seat is the holder's.
    // releaseSeat lets go only of the holder's own seat; after the end, the
    // rematch that side asked for lapses with it.
    virtual void holdSeat(GameId game, online::Side side, const SeatHolder& holder) = 0;
    virtual bool retakeSeat(GameId game, online::Side side, const SeatHolder& holder) = 0;
    virtual void releaseSeat(GameId game, online::Side side, const SeatHolder& holder,
                             std::int64_t deadline) = 0;

    // A node's lease: renewed while it runs, dropped when it stops. Renewing
    // says whether the lease had run out (or was gone) before: the other
    // nodes may have released the node's seats meanwhile.
    virtual bool renewNode(const std::string& node, std::int64_t leaseUntil, std::int64_t now) = 0;
    virtual void dropNode(const std::string& node) = 0;
    // The database's own clock, in milliseconds since the epoch, where nodes
    // on several machines share it; nothing where every node shares the
    // caller's clock (one file on one machine). Leases and deadlines are
    // compared on this clock, so skewed node clocks do not matter.
    virtual std::optional<std::int64_t> databaseTime() { return std::nullopt; }

    // Releases the seats of nodes whose lease has run out (grace from the
    // lease's end), ends as abandoned every running game with a seat whose
    // grace has passed and every rematch not begun within kRematchStartTime,
    // and ends every game whose side to move ran out of time (or aborts it,
    // before the first moves) while nobody holds that side's seat: a node
    // that holds it flags the game itself, knowing what moves are on their
    // way. Returns the games that changed.
    virtual std::vector<GameId> sweep(std::int64_t now, std::int64_t graceMs) = 0;
    // Deletes the games that ended before `endedBefore` without ever
    // starting (an invite nobody took, a seek nobody met): nothing of them
    // is worth keeping. Finished games stay: they are records. Returns how
    // many went.
    virtual std::int64_t forgetUnstartedGames(std::int64_t endedBefore) = 0;
    // Ends the game as GameView::flagOutcome says if its side to move is
    // still out of time at `now` (nobody moved meanwhile) and its seat is
    // held by nobody or by the node `flagger`; true when it did.
    virtual bool flagGame(GameId game, std::int64_t now,
                          const std::optional<std::string>& flagger) = 0;
};

// Opens the store a --database value names: a "postgresql://" or
// "postgres://" address, else the path of an SQLite file. Creates or
// upgrades the schema. Throws with a message when it cannot.
std::unique_ptr<GameStore> openStore(const std::string& database);

}  // namespace quill::server
