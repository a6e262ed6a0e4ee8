// SPDX-License-Identifier: MIT
#include "server/hub.h"

#include <algorithm>
#include <memory>

#include "server/limits.h"
#include "server/log.h"
#include "server/secrets.h"

namespace quill::server {
namespace {

using namespace online;

// Runs one node's part in the games: it takes client messages, has the store carry them out, and
// tells clients and other nodes what changed. A message passes through onMessage, accept and
// handle to the method for its kind; request sends that method's job to a store worker, and the
// closure it returns updates the hub. changed, told and tell then send each client what its Link
// has not been told. links_ owns the per-connection state, while seated_ and watchers_ index it by
// game, so they have to change together. tick renews the lease, and heldForLease delays work when
// a renewal is overdue.
std::string tag(std::uint64_t connection) {
    return "#" + std::to_string(connection);
}

}  // namespace

// The window opens at an address's first count and lasts kAddressMinute; once it has passed, the
// entry goes and the address starts afresh. This only asks: the caller counts the try itself, and
// gives it back with refund if it turns out not to matter.
bool AddressTally::allows(const std::string& address, std::int64_t now) {
    const auto found = counts_.find(address);
    if (found == counts_.end())
        return true;
    if (now - found->second.first >= kAddressMinute.count()) {
        counts_.erase(found);
        return true;
    }
    return found->second.second < limit_;
}

void AddressTally::count(const std::string& address, std::int64_t now) {
    auto& entry = counts_[address];
    // A count of 0 is either a new entry or one refunded to nothing; both open a new window now.
    if (entry.second == 0)
        entry.first = now;
    ++entry.second;
}

// The entry may have expired and been erased while the store was working, and then there is
// nothing to give back.
void AddressTally::refund(const std::string& address) {
    const auto found = counts_.find(address);
    if (found != counts_.end() && found->second.second > 0)
        --found->second.second;
}

// allows erases an old entry only when its address comes back; this clears the ones that do not,
// so the map does not keep growing.
void AddressTally::forgetOld(std::int64_t now) {
    for (auto it = counts_.begin(); it != counts_.end();) {
        it = now - it->second.first >= kAddressMinute.count() ? counts_.erase(it) : std::next(it);
    }
}

// What a tick's one trip to the store found.
struct Hub::TickResult {
    // The database's time minus this node's clock; left empty when it could not be read, and the
    // hub then keeps the offset it has.
    std::optional<std::int64_t> offset;
    LeaseResult lease;
    // The releases that went through, which tickDone takes off pendingReleases_.
    std::vector<PendingRelease> released;
    std::vector<GameId> swept;
    bool forgetTried = false;
};

// Runs inside store jobs, so it works from its arguments and touches no hub state. A store error
// comes back in the Read instead of being thrown: the job around it may already have recorded a
// move or granted a seat, and that answer must still reach its handler. told then sees to a new
// read.
Hub::Read Hub::readGame(GameStore& store, GameId game, std::optional<int> from) {
    Read read;
    if (!from)
        return read;  // nobody here to tell
    read.from = *from;
    try {
        read.view = store.game(game);
        // With 10 plies played and everybody here told of all 10, there are no moves to fetch.
        if (read.view && read.from < read.view->plies)
            read.moves = store.movesAfter(game, read.from);
    } catch (const std::exception& error) {
        // The view may have been read before movesAfter failed; it is dropped so that nobody is
        // told a position without its moves.
        read.view.reset();
        read.moves.clear();
        read.failure = error.what();
        read.failed = true;
    }
    return read;
}

// The lowest sentPly among the players and watchers of the game on this node, or nothing when
// there are none. One read from there serves them all: with links at 4 and 7 the moves after 4 are
// read, and the link at 7 skips those it has.
std::optional<int> Hub::toldFrom(GameId game) const {
    std::optional<int> from;
    for (const auto* table : {&seated_, &watchers_}) {
        const auto here = table->find(game);
        if (here == table->end())
            continue;
        for (std::uint64_t connection : here->second)
            from = std::min(from.value_or(kLongestGame), links_.at(connection).sentPly);
    }
    return from;
}

// As above, with one more connection that is not in the tables yet and knows the game up to
// `joining`.
std::optional<int> Hub::toldFrom(GameId game, int joining) const {
    return std::min(toldFrom(game).value_or(joining), joining);
}

Hub::Hub(StoreWork& work, Bus& bus, HubSettings settings, Clock clock)
    : work_(work),
      bus_(bus),
      settings_(std::move(settings)),
      clock_(std::move(clock)),
      createdGames_(settings_.gamesPerMinute) {
    // Counts as renewed at the start, so that heldForLease does not hold the first messages back.
    lastRenewal_ = clock_();
    lastLeaseTry_ = lastRenewal_;
}

Hub::Link* Hub::find(std::uint64_t connection) {
    const auto found = links_.find(connection);
    return found == links_.end() ? nullptr : &found->second;
}

// The hub keeps only a pointer, so closed has to be called before the connection is freed.
void Hub::opened(Connection& connection) {
    links_[connection.number()].connection = &connection;
}

// Returns true when it has kept the action, to be run by leaseRenewed, and false when the caller
// must run it itself. Both the last renewal and the last try have to be at least kLeaseTime minus
// kSweepInterval old. After a failed try lastLeaseTry_ is recent, so messages go on with the old
// lease instead of waiting for one try after another.
template <typename Action>
bool Hub::heldForLease(Action action) {
    const std::int64_t due = (kLeaseTime - kSweepInterval).count();
    if (clock_() - lastRenewal_ < due || clock_() - lastLeaseTry_ < due)
        return false;
    // One renewal is enough for whatever arrives meanwhile; tick sets renewing_ too, and actions
    // then wait for its renewal.
    if (!renewing_) {
        renewing_ = true;
        work_.submit(
            0,
            [this, node = settings_.node, at = now(),
             seats = heldSeats()](GameStore& store) -> std::function<void()> {
                LeaseResult result;
                try {
                    result = renewLease(store, node, at, seats);
                } catch (const std::exception& error) {
                    logLine(std::string("store error renewing the lease: ") + error.what());
                }
                // Returned after a failure as well, since leaseRenewed is what clears renewing_
                // and lets the waiting actions go.
                return [this, result] { leaseRenewed(result); };
            },
            false);
    }
    if (!renewing_)
        return false;  // renewed already (or failed at once): go on as the node is
    heldForLease_.emplace_back(std::move(action));
    return true;
}

// Takes the connection out of the hub's tables at once, then has the store release its seat. The
// game, the side and whether it had ended are copied first, because unseat clears the game and the
// erase destroys the Link.
void Hub::closed(Connection& connection) {
    const std::uint64_t number = connection.number();
    Link* link = find(number);
    if (!link)
        return;
    // The connection is forgotten here whatever the store says next: it is
    // about to be freed. A message of its still with the store finds it gone.
    const std::optional<GameId> game = link->game;
    const Side side = link->side;
    const bool over = link->ended;
    unwatch(*link);
    unlist(*link);
    unseat(*link);
    // Has to come after the three calls above, which still use the Link.
    links_.erase(number);
    // While the hub is stopping, shutdown's own job releases the seats.
    if (!game || stopping_)
        return;
    // After the end nobody waits for the player: the seat goes at once, and
    // a rematch it asked for with it.
    const std::int64_t deadline = now() + (over ? 0 : settings_.graceMs);
    if (!over) {
        logLine(tag(number) + " left its seat in game " + std::to_string(*game) +
                " (grace begins)");
    }
    // Holds the deadline already worked out, so that a wait for the lease does not lengthen the
    // grace.
    auto let = [this, game = *game, side, number, deadline] {
        release(game, side, number, deadline);
    };
    if (!heldForLease(let))
        let();
}

// Gives up a seat in the name of its exact holder, this node and this connection, and then tells
// whoever is left in the game. toldFrom is evaluated before the job is sent, since the worker must
// not look into the hub's tables.
void Hub::release(GameId game, Side side, std::uint64_t connection, std::int64_t deadline) {
    const SeatHolder holder{settings_.node, connection};
    work_.submit(
        game,
        [this, game, side, connection, deadline, holder,
         from = toldFrom(game)](GameStore& store) -> std::function<void()> {
            try {
                store.releaseSeat(game, side, holder, deadline);
                return [this, game, read = readGame(store, game, from)] { changed(game, read); };
            } catch (const std::exception& error) {
                logLine("game " + std::to_string(game) +
                        ": the seat's release failed, retried at the next tick: " + error.what());
                // Kept with its first deadline: the tick that tries again does not start the grace
                // anew.
                return [this, game, side, connection, deadline] {
                    pendingReleases_.push_back({game, side, connection, deadline});
                };
            }
        },
        false);
}

// For a seat the store granted to a connection that closed while the request was out. closed found
// no game on the link then and released nothing, so the release has to come from here.
void Hub::abandon(GameId game, Side side, std::uint64_t connection) {
    logLine(tag(connection) + " closed before it was seated in game " + std::to_string(game) +
            " (grace begins)");
    release(game, side, connection, now() + settings_.graceMs);
}

void Hub::refuse(Link& link, const std::string& code, std::optional<int> ply) {
    reply(link, Error{code, ply});
}

void Hub::onMessage(Connection& connection, const ClientMessage& message) {
    const std::uint64_t number = connection.number();
    Link* link = find(number);
    if (!link || stopping_)
        return;
    // A move is judged by when it came here, however long it waits.
    const std::int64_t arrived = now();
    // Keeps a copy of the message and the connection's number, not its Link: the connection may
    // close while the lease is renewed, and the message is then dropped.
    if (heldForLease([this, number, message, arrived] {
            if (Link* again = find(number); again && !stopping_)
                accept(*again, message, arrived);
        })) {
        return;
    }
    accept(*link, message, arrived);
}

// Goes the way of other messages, so that a drag cannot overtake a move still waiting from the
// same connection.
void Hub::relayDrag(Connection& connection, const Drag& drag) {
    onMessage(connection, DragUpdate{drag});
}

// Lets one store request at a time run for a link. While one is out, further messages wait in the
// backlog, and settle handles them in order, so that each finds the state the one before it left
// behind: a move sent right after a join finds the link seated.
void Hub::accept(Link& link, const ClientMessage& message, std::int64_t arrived) {
    if (link.pending == 0)
        return handle(link, message, arrived);
    // The newest drag wins here too.
    if (std::holds_alternative<DragUpdate>(message) && !link.backlog.empty() &&
        std::holds_alternative<DragUpdate>(link.backlog.back().message)) {
        // Only a drag at the very end is replaced; one with a move queued behind it keeps its
        // place.
        link.backlog.back() = {message, arrived};
        return;
    }
    // A full backlog refuses the new message and keeps the waiting ones. A refused move carries
    // its ply, so that the client can tell which one it was.
    if (link.backlog.size() >= kLongestBacklog) {
        const auto* moving = std::get_if<MoveRequest>(&message);
        return refuse(link, "unavailable", moving ? std::optional<int>(moving->ply) : std::nullopt);
    }
    link.backlog.push_back({message, arrived});
}

// Called after a request's answer has been dealt with. Handling a waiting message may send another
// request, which raises pending and ends the loop until that one is settled.
void Hub::settle(std::uint64_t connection) {
    Link* link = find(connection);
    if (!link)
        return;
    --link->pending;
    while (link->pending == 0 && !link->backlog.empty()) {
        // Taken off the queue before it is handled, since handling it may change the link or
        // remove it altogether.
        const Link::Waiting next = std::move(link->backlog.front());
        link->backlog.pop_front();
        handle(*link, next.message, next.arrived);
        link = find(connection);
        if (!link)
            return;
    }
}

// True when a player here has sent a move that came no later than `by`, whether the store is
// judging it or it still waits in the backlog. With the flag due at 5000, a move that arrived at
// 4990 holds it back and one from 5010 does not.
bool Hub::moveComing(GameId game, std::int64_t by) const {
    const auto here = seated_.find(game);
    if (here == seated_.end())
        return false;
    for (std::uint64_t connection : here->second) {
        const Link& link = links_.at(connection);
        if (link.judging && *link.judging <= by)
            return true;
        for (const Link::Waiting& waiting : link.backlog) {
            if (waiting.arrived <= by && std::holds_alternative<MoveRequest>(waiting.message))
                return true;
        }
    }
    return false;
}

// A connection's first message has to be a Hello; anything else is refused and the connection
// closed as a breach of the rules. After that each kind goes to its own method.
void Hub::handle(Link& link, const ClientMessage& message, std::int64_t arrived) {
    if (!link.greeted) {
        if (const auto* hi = std::get_if<Hello>(&message)) {
            hello(link, *hi);
        } else {
            refuse(link, "hello-first");
            link.connection->close(true);
        }
        return;
    }
    // std::visit needs a match for each kind in ClientMessage, so a new kind without an overload
    // here does not compile.
    struct Dispatch {
        Hub& hub;
        Link& link;
        std::int64_t arrived;
        void operator()(const Hello&) const { hub.refuse(link, "unexpected"); }
        void operator()(const Create& m) const { hub.create(link, m); }
        void operator()(const Join& m) const { hub.join(link, m); }
        void operator()(const Seek& m) const { hub.seek(link, m); }
        void operator()(const Resume& m) const { hub.resume(link, m); }
        void operator()(const MoveRequest& m) const { hub.move(link, m, arrived); }
        void operator()(const DragUpdate& m) const { hub.relay(link, m.drag); }
        void operator()(const Offer& m) const { hub.offer(link, m); }
        void operator()(const Decline& m) const { hub.decline(link, m); }
        void operator()(const Leave&) const { hub.leave(link); }
        void operator()(const List&) const { hub.list(link); }
        void operator()(const Unlist&) const { hub.unlist(link); }
        void operator()(const Watch& m) const { hub.watch(link, m); }
        void operator()(const Unwatch&) const { hub.unwatch(link); }
    };
    std::visit(Dispatch{*this, link, arrived}, message);
}

// Sends a store job for one link and passes its result to `done`. The link is remembered by
// number, so `done` gets null when the connection has closed meanwhile, and must then still hand
// on or give up what the store granted. `unanswered` runs instead when the job threw or could not
// be queued; callers use it to take back what they counted or marked beforehand.
template <typename Result, typename Job, typename Done>
bool Hub::request(Link& link, StoreWork::Lane lane, Job job, Done done,
                  std::function<void()> unanswered) {
    const std::uint64_t number = link.connection->number();
    // Raised before the job is sent, so that an answer arriving within submit would find it
    // counted when settle lowers it.
    ++link.pending;
    const bool queued = work_.submit(
        lane,
        [this, number, job = std::move(job), done = std::move(done),
         unanswered](GameStore& store) -> std::function<void()> {
            // Stays empty when the job throws, which is how the closure below tells a failure from
            // an answer.
            auto result = std::make_shared<std::optional<Result>>();
            std::string failure;
            try {
                *result = job(store);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            return [this, number, done, unanswered, result, failure] {
                Link* found = find(number);
                if (*result) {
                    done(found, **result);
                } else {
                    logLine(tag(number) + " store error: " + failure);
                    // Runs even when the link is gone: a count kept for an address outlives the
                    // connection.
                    if (unanswered)
                        unanswered();
                    if (found)
                        refuse(*found, "unavailable");
                }
                // Comes last, so that the next waiting message sees what `done` changed.
                settle(number);
            };
        },
        true);
    // No closure comes back for a job that was not queued, so pending is lowered here rather than
    // in settle.
    if (!queued) {
        logLine(tag(number) + " refused: the store's queue is full");
        --link.pending;
        if (unanswered)
            unanswered();
        refuse(link, "unavailable");
    }
    return queued;
}

void Hub::hello(Link& link, const Hello& message) {
    // A client with another version is closed without being greeted, and its hello timer is not
    // stopped.
    if (message.version != kProtocolVersion) {
        refuse(link, "bad-version");
        link.connection->close(true);
        return;
    }
    link.greeted = true;
    link.connection->greeted();
    reply(link, Welcome{});
}

// Sets the link up for a game and lists it in seated_. The told fields have to be reset because
// tell sends differences only, and what an earlier game left there would hide news of this one.
// knownPly is where the moves start: 0 has them all sent. The callers reply with Seated or Resumed
// next, before changed, so that the client learns of its seat ahead of any move.
void Hub::seat(Link& link, GameId game, Side side, int knownPly, bool started) {
    link.game = game;
    link.side = side;
    link.sentPly = knownPly;
    link.startSent = started;
    // Taken as present until told otherwise: once the game has started, tell reports an opponent
    // who is away and stays silent about one who is there.
    link.opponentPresent = true;
    link.running = started;
    link.ended = false;
    link.rematchTaken = false;
    link.toldDraw.reset();
    link.toldRematch.reset();
    link.toldDrawPly = knownPly;
    // The newcomer has heard of no watchers, so if there are some the game is put in line for
    // tellCounts.
    link.toldWatchers = 0;
    if (watcherTotal(game) > 0)
        countChanged(game);
    seated_[game].push_back(link.connection->number());
    logLine(tag(link.connection->number()) + " seated in game " + std::to_string(game) + " as " +
            sideName(side));
}

SeatHolder Hub::holder(std::uint64_t connection) const {
    return SeatHolder{settings_.node, connection};
}

// Undoes seat in the hub's tables only; the store's seat stays until it is released. An emptied
// list is erased, so a key in seated_ means that somebody is here. link.side is left alone, and
// leaveEnded still reads it afterwards.
void Hub::unseat(Link& link) {
    if (!link.game)
        return;
    auto& list = seated_[*link.game];
    list.erase(std::remove(list.begin(), list.end(), link.connection->number()), list.end());
    if (list.empty())
        seated_.erase(*link.game);
    link.game.reset();
    link.running = false;
}

// A finished game must not keep a player from the next one, so the methods that start, join or
// watch a game call this before they check link.game. The seat is released with the deadline at
// now, without any grace. The game's number is copied because unseat clears it.
void Hub::leaveEnded(Link& link) {
    if (!link.game || !link.ended)
        return;
    const GameId game = *link.game;
    unseat(link);
    release(game, link.side, link.connection->number(), now());
}

void Hub::create(Link& link, const Create& message) {
    unwatch(link);
    leaveEnded(link);
    if (link.game)
        return refuse(link, "already-seated");
    const std::string address = link.connection->address();
    if (!createdGames_.allows(address, clock_()))
        return refuse(link, "too-many-games");
    // Counted before the store answers, so that several requests under way from one address cannot
    // all pass the limit. It is given back if the store gives no answer.
    createdGames_.count(address, clock_());
    const Side side = message.side == SideChoice::White   ? Side::White
                      : message.side == SideChoice::Black ? Side::Black
                      : randomBelow(2) == 0               ? Side::White
                                                          : Side::Black;
    // A game between friends is never listed; others watch it by its number
    // only if its inviter says so.
    const Audience audience = message.watchable ? Audience::Watchable : Audience::Private;
    // The store is given only the token's hash. The token itself goes to the client in Seated, and
    // the client proves its seat with it in a later Resume.
    const std::string token = newSeatToken();
    const std::string code = newInviteCode();
    const std::uint64_t number = link.connection->number();
    request<GameId>(
        link, 0,
        [side, code, audience, control = message.control, hash = tokenHash(token),
         holder = holder(number), at = now()](GameStore& store) {
            return store.createGame(side, code, audience, control, hash, holder, at);
        },
        [this, side, token, code, number](Link* seated, GameId game) {
            if (!seated)
                return abandon(game, side, number);
            // Nobody else is in the game yet and it is not on the list, so a reply is enough and
            // changed is not called.
            seat(*seated, game, side, 0, false);
            reply(*seated, Seated{game, side, token, code});
        },
        [this, address] { createdGames_.refund(address); });
}

void Hub::join(Link& link, const Join& message) {
    unwatch(link);
    leaveEnded(link);
    if (link.game)
        return refuse(link, "already-seated");
    const std::string address = link.connection->address();
    if (!failedTries_.allows(address, clock_()))
        return refuse(link, "too-many-tries");
    // Each try counts as a failed one until the store shows otherwise, so tries sent side by side
    // are all counted. It is given back when the code was right or the store did not answer; a
    // wrong code stays counted.
    failedTries_.count(address, clock_());
    const std::string token = newSeatToken();
    const std::uint64_t number = link.connection->number();
    struct Found {
        std::optional<SeatGrant> grant;
        Read read;
    };
    request<Found>(
        link, 0,
        [this, code = message.code, hash = tokenHash(token), holder = holder(number),
         at = now()](GameStore& store) {
            Found found;
            found.grant = store.joinByCode(code, hash, holder, at);
            // Nobody else can be told less than the joiner: start from nothing.
            if (found.grant)
                found.read = readGame(store, found.grant->game, 0);
            return found;
        },
        [this, token, address, number](Link* seated, const Found& found) {
            const std::optional<SeatGrant>& grant = found.grant;
            if (!grant) {
                if (seated)
                    refuse(*seated, "no-such-game");
                return;
            }
            failedTries_.refund(address);
            if (!seated)
                return abandon(grant->game, grant->side, number);
            // The order matters: seat puts the joiner into seated_, the reply tells it its side,
            // and changed then sends it the start along with the others.
            seat(*seated, grant->game, grant->side, 0, false);
            reply(*seated, Seated{grant->game, grant->side, token, std::nullopt});
            changed(grant->game, found.read);
        },
        [this, address] { failedTries_.refund(address); });
}

void Hub::seek(Link& link, const Seek& message) {
    unwatch(link);
    leaveEnded(link);
    if (link.game)
        return refuse(link, "already-seated");
    // A seek may make a game of its own to wait in: it counts as a creation.
    const std::string address = link.connection->address();
    if (!createdGames_.allows(address, clock_()))
        return refuse(link, "too-many-games");
    createdGames_.count(address, clock_());
    const std::string token = newSeatToken();
    const Side ownSide = randomBelow(2) == 0 ? Side::White : Side::Black;
    const std::uint64_t number = link.connection->number();
    struct Found {
        SeatGrant grant;
        bool joined = false;  // else a game of its own, waiting
        Read read;
    };
    request<Found>(
        link, 0,
        [ownSide, control = message.control, hash = tokenHash(token), holder = holder(number),
         at = now()](GameStore& store) {
            // A waiting game is tried first, and the grant then names the side; ownSide is used
            // only for a game made because there was none to join. Both steps run in the same job.
            if (const auto grant = store.joinSeek(control, hash, holder, at))
                return Found{*grant, true, readGame(store, grant->game, 0)};
            const GameId game = store.createGame(ownSide, std::nullopt, Audience::Listed, control,
                                                 hash, holder, at);
            return Found{SeatGrant{game, ownSide, false}, false, Read{}};
        },
        [this, token, address, number](Link* seated, const Found& found) {
            if (found.joined)
                createdGames_.refund(address);  // it made no game
            if (!seated)
                return abandon(found.grant.game, found.grant.side, number);
            seat(*seated, found.grant.game, found.grant.side, 0, false);
            reply(*seated, Seated{found.grant.game, found.grant.side, token, std::nullopt});
            if (found.joined) {
                changed(found.grant.game, found.read);
            } else {
                // A seek waiting is on the list, here and on every node.
                listChanged();
                bus_.publish(GameChanged{settings_.node, found.grant.game});
            }
        },
        [this, address] { createdGames_.refund(address); });
}

// Gives a player its seat back by the token it was given. A try counts against the address as in
// join, and the store takes the seat for the new connection before anything changes in the hub.
// Any older connection of that side here is then closed, and the client gets the game's state
// followed by the moves it lacks.
void Hub::resume(Link& link, const Resume& message) {
    unwatch(link);
    leaveEnded(link);
    if (link.game)
        return refuse(link, "already-seated");
    const std::string address = link.connection->address();
    if (!failedTries_.allows(address, clock_()))
        return refuse(link, "too-many-tries");
    failedTries_.count(address, clock_());
    const std::uint64_t number = link.connection->number();
    struct Found {
        std::optional<Side> side;
        std::optional<GameView> view;
        Read read;
    };
    const GameId game = message.game;
    // The read starts from the lower of what the client says it knows, at least 0, and what the
    // others here have been told, so that one read serves them all.
    request<Found>(
        link, game,
        [game, hash = tokenHash(message.token), holder = holder(number),
         from = toldFrom(game, std::max(0, message.ply))](GameStore& store) {
            Found found;
            found.side = store.seatOf(game, hash);
            found.view = found.side ? store.game(game) : std::nullopt;
            // The store first: if it fails, nothing here has changed.
            if (found.side && found.view && !found.view->ended)
                store.holdSeat(game, *found.side, holder);
            if (found.side && found.view)
                found.read = readGame(store, game, from);
            return found;
        },
        [this, game, address, number, ply = message.ply](Link* seated, const Found& found) {
            if (!found.side || !found.view) {
                if (seated)
                    refuse(*seated, "no-such-game");
                return;
            }
            failedTries_.refund(address);
            const GameView& view = *found.view;
            // In an ended game the job did not take the seat, so there is nothing to release for a
            // connection that has closed.
            if (!seated) {
                if (!view.ended)
                    abandon(game, *found.side, number);
                return;
            }
            // A connection of this seat still open here is an old one: it gives
            // way (the seat is the new one's now, so the old one releases
            // nothing), told why so that it does not take the seat back.
            const auto here = seated_.find(game);
            // Walks over a copy, since unseat takes entries out of the list itself. It also comes
            // before close, so that closed finds no game on the old link and releases nothing.
            for (std::uint64_t other :
                 here == seated_.end() ? std::vector<std::uint64_t>{} : here->second) {
                Link& old = links_.at(other);
                if (old.side == *found.side) {
                    unseat(old);
                    refuse(old, "seat-taken");
                    old.connection->close(false);
                }
            }
            // A client that claims 12 moves in a game of 8 is set to 8; with 12 it would not be
            // sent moves 9 to 12 when they are played.
            const int known = std::min(ply, view.plies);
            seat(*seated, game, *found.side, known, view.started);
            // seat went by `started` alone. link.ended stays false even for a finished game, so
            // that changed sends its End.
            seated->running = view.started && !view.ended;
            reply(*seated, Resumed{game, *found.side, view.plies, view.started, view.control,
                                   view.clocksAt(now())});
            changed(game, found.read);
        },
        [this, address] { failedTries_.refund(address); });
}

// Has the store judge a move by its time of arrival and tells everybody once it is recorded. The
// job carries copies of the side, the ply, the lag and the clock offset, because the worker must
// not read the link.
void Hub::move(Link& link, const MoveRequest& message, std::int64_t arrived) {
    if (!link.game || link.ended)
        return refuse(link, "not-in-game", message.ply);
    const GameId game = *link.game;
    struct Made {
        Judgement judged;
        Read read;
    };
    // The store's clock, read on the worker as the move is recorded.
    auto clock = [clock = clock_, offset = clockOffset_] { return clock() + offset; };
    // Until it is judged, the game's flag waits for it (checkFlags).
    const std::uint64_t number = link.connection->number();
    link.judging = arrived;
    request<Made>(
        link, game,
        [game, side = link.side, ply = message.ply, move = message.move,
         lag = link.connection->lagMs(), times = MoveTimes(arrived, clock),
         from = toldFrom(game)](GameStore& store) {
            Made made{store.submitMove(game, side, ply, move, lag, times), Read{}};
            // These two verdicts change the game, a late move by ending it, so the read for
            // telling it is made in the same job. The others leave nothing to tell.
            if (made.judged.verdict == MoveVerdict::Made ||
                made.judged.verdict == MoveVerdict::OutOfTime)
                made.read = readGame(store, game, from);
            return made;
        },
        [this, game, ply = message.ply](Link* mover, const Made& made) {
            // Cleared whatever the verdict, as a mark left behind would keep checkFlags from ever
            // ending this game on time.
            if (mover)
                mover->judging.reset();
            // A late mover is refused and then, like the rest, told how the game stands. A move
            // that was made counts even if its sender has closed, so changed runs without a mover
            // too.
            if (made.judged.verdict != MoveVerdict::Made) {
                if (mover)
                    refuse(*mover, verdictCode(made.judged.verdict), ply);
                if (made.judged.verdict != MoveVerdict::OutOfTime)
                    return;
            }
            changed(game, made.read);
        },
        [this, number] {
            if (Link* mover = find(number))
                mover->judging.reset();
        });
}

void Hub::offer(Link& link, const Offer& message) {
    if (!link.game)
        return refuse(link, "not-in-game");
    const GameId game = *link.game;
    const OfferKind what = message.what;
    // A rematch accepted makes a game, as a create does: it counts against
    // the games a minute of the address that accepts it.
    const std::string address = link.connection->address();
    // Worked out now and carried along: link.ended may have changed by the time the answer comes,
    // and the refund has to match the count.
    const bool counts = what == OfferKind::Rematch && link.ended;
    if (counts) {
        if (!createdGames_.allows(address, clock_()))
            return refuse(link, "too-many-games");
        createdGames_.count(address, clock_());
    }
    struct Answer {
        OfferVerdict verdict;
        Read read;
    };
    request<Answer>(
        link, game,
        [game, what, side = link.side, at = now(), from = toldFrom(game)](GameStore& store) {
            Answer answer{what == OfferKind::Draw ? store.offerDraw(game, side, at)
                                                  : store.offerRematch(game, side, at),
                          Read{}};
            // A refused offer changed nothing, so only its sender hears of it and the read is
            // spared.
            if (answer.verdict == OfferVerdict::Offered || answer.verdict == OfferVerdict::Accepted)
                answer.read = readGame(store, game, from);
            return answer;
        },
        [this, game, counts, address](Link* offerer, const Answer& answer) {
            if (counts && answer.verdict != OfferVerdict::Accepted)
                createdGames_.refund(address);  // it made no game
            if (answer.verdict != OfferVerdict::Offered &&
                answer.verdict != OfferVerdict::Accepted) {
                if (offerer)
                    refuse(*offerer, offerCode(answer.verdict));
                return;
            }
            changed(game, answer.read);
        },
        [this, counts, address] {
            if (counts)
                createdGames_.refund(address);
        });
}

void Hub::decline(Link& link, const Decline& message) {
    if (!link.game)
        return refuse(link, "not-in-game");
    const GameId game = *link.game;
    const OfferKind what = message.what;
    struct Answer {
        OfferVerdict verdict;
        Read read;
    };
    // Nothing was counted or marked before this request, so it needs no `unanswered`.
    request<Answer>(
        link, game,
        [game, what, side = link.side, from = toldFrom(game)](GameStore& store) {
            Answer answer{what == OfferKind::Draw ? store.declineDraw(game, side)
                                                  : store.declineRematch(game, side),
                          Read{}};
            if (answer.verdict == OfferVerdict::Declined)
                answer.read = readGame(store, game, from);
            return answer;
        },
        [this, game](Link* decliner, const Answer& answer) {
            if (answer.verdict != OfferVerdict::Declined) {
                if (decliner)
                    refuse(*decliner, offerCode(answer.verdict));
                return;
            }
            changed(game, answer.read);
        });
}

// Moves a player from an ended game into its rematch with colours swapped: the former White sits
// down as Black. rematchTaken is set before the store is asked, because tell may run again for the
// old game while the request is out and would otherwise ask a second time.
void Hub::takeRematchSeat(Link& link, GameId rematch) {
    link.rematchTaken = true;
    const Side side = otherSide(link.side);
    const std::string token = newSeatToken();
    const std::uint64_t number = link.connection->number();
    struct Taken {
        std::optional<SeatGrant> grant;
        Read read;
    };
    request<Taken>(
        link, rematch,
        [rematch, side, hash = tokenHash(token), holder = holder(number),
         at = now()](GameStore& store) {
            Taken taken;
            taken.grant = store.takeRematchSeat(rematch, side, hash, holder, at);
            if (taken.grant)
                taken.read = readGame(store, rematch, 0);
            return taken;
        },
        [this, token, number](Link* seated, const Taken& taken) {
            if (!taken.grant)
                return;  // the game ended before both came
            const SeatGrant& grant = *taken.grant;
            if (!seated)
                return abandon(grant.game, grant.side, number);
            // The link leaves the old game first: seat overwrites link.game, and the old game's
            // list would go on naming this connection.
            unseat(*seated);
            seat(*seated, grant.game, grant.side, 0, false);
            reply(*seated, Seated{grant.game, grant.side, token, std::nullopt});
            changed(grant.game, taken.read);
        });
}

void Hub::leave(Link& link) {
    if (!link.game || link.ended)
        return refuse(link, "not-in-game");
    const GameId game = *link.game;
    const std::uint64_t number = link.connection->number();
    struct Ended {
        bool ended = false;
        Read read;
    };
    request<Ended>(
        link, game,
        [game, side = link.side, at = now(), from = toldFrom(game)](GameStore& store) {
            // Leaving a game that has not started gives no winner; after the start the other side
            // wins, so White leaving makes the result Black. The view is read in the same job that
            // ends the game.
            const auto view = store.game(game);
            const Outcome outcome{!view || !view->started ? Result::None
                                  : side == Side::White   ? Result::Black
                                                          : Result::White,
                                  EndCause::Left};
            Ended ended;
            ended.ended = store.endGame(game, outcome, at);
            if (ended.ended)
                ended.read = readGame(store, game, from);
            return ended;
        },
        [this, game, number](Link* leaver, const Ended& ended) {
            // False means the store did not end it with this request, so nobody else is told
            // anything.
            if (!ended.ended) {
                if (leaver)
                    refuse(*leaver, "game-over");
                return;
            }
            logLine(tag(number) + " left game " + std::to_string(game));
            // The leaver stays seated here for now: it gets the End with the others, may still ask
            // for a rematch, and gives up the seat through leaveEnded when it turns to another
            // game.
            changed(game, ended.read);
        });
}

// Passes a drag on without the store: to the opponent and the watchers here, and over the bus
// where others may need it. Nothing is remembered, so a lost drag is simply followed by the next
// one.
void Hub::relay(Link& link, const Drag& drag) {
    // A watcher is told that it may not drag. A player whose game is not running is ignored
    // without a word, since a drag can cross with the end of the game.
    if (link.watching && !link.game)
        return refuse(link, "not-in-game");
    if (!link.game || !link.running)
        return;
    // Only the side to move drags, as far as this connection has been told:
    // the other side's drag would be drawn as the mover's.
    const Side toMove = link.sentPly % 2 == 0 ? Side::White : Side::Black;
    // After 4 moves White is to move, after 5 Black. A drag that arrives after its own side's move
    // has been told is dropped here.
    if (link.side != toMove)
        return;
    const GameId game = *link.game;
    const std::string text = encode(ServerMessage(OpponentDrag{drag}));
    const std::uint64_t number = link.connection->number();
    bool opponentHere = false;
    for (std::uint64_t other : seated_.at(game)) {
        const Link& them = links_.at(other);
        if (other != number && them.side != link.side) {
            them.connection->send(text);
            opponentHere = true;
        }
    }
    // The side to move drags: the watchers know whose drag it is from the ply.
    if (const auto here = watchers_.find(game); here != watchers_.end()) {
        for (std::uint64_t watcher : here->second) {
            const Link& them = links_.at(watcher);
            if (!them.ended)
                them.connection->send(text);
        }
    }
    // The bus is needed when the opponent is not on this node or when another node has reported
    // watchers. With both players here and no watchers elsewhere, a drag stays on this node.
    const auto there = remoteWatchers_.find(game);
    if (!opponentHere || there != remoteWatchers_.end())
        bus_.publish(DragRelayed{settings_.node, game, otherSide(link.side), drag});
}

int Hub::localWatchers(GameId game) const {
    const auto here = watchers_.find(game);
    return here == watchers_.end() ? 0 : static_cast<int>(here->second.size());
}

// Adds the counts last heard from other nodes to this node's own: 3 here, 2 and 1 elsewhere make
// 6.
int Hub::watcherTotal(GameId game) const {
    int total = localWatchers(game);
    if (const auto there = remoteWatchers_.find(game); there != remoteWatchers_.end()) {
        for (const auto& [node, remote] : there->second) total += remote.count;
    }
    return total;
}

// Subscribes a connection to the list of games. If the list is already followed, the newcomer gets
// the entries as last told; otherwise a read is started and retellList sends them to it.
void Hub::list(Link& link) {
    if (link.listing)
        return;
    link.listing = true;
    listers_.insert(link.connection->number());
    if (!listFresh_) {
        // Nobody followed it: read now, and the newcomer is told all of it.
        listDirty_ = true;
        // A read already under way serves the newcomer too when it comes in, and listDirty_ then
        // has pace read once more.
        if (!listReading_)
            readList();
        return;
    }
    // Oldest first: a client that puts each entry on top shows the newest first.
    for (auto entry = listTold_.rbegin(); entry != listTold_.rend(); ++entry) reply(link, *entry);
}

void Hub::unlist(Link& link) {
    if (!link.listing)
        return;
    link.listing = false;
    listers_.erase(link.connection->number());
    if (listers_.empty()) {
        // Nobody follows it: it is not kept, and read again for the next follower.
        listFresh_ = false;
        listDirty_ = false;
        listRows_.clear();
        listTold_.clear();
    }
}

void Hub::readList() {
    listReading_ = true;
    // Cleared before the read rather than after it: a change that comes while the store is reading
    // sets it again, and is not lost.
    listDirty_ = false;
    lastListRead_ = clock_();
    work_.submit(
        0,
        [this](GameStore& store) -> std::function<void()> {
            try {
                return [this, rows = store.listedGames(kListedGames)] {
                    listReading_ = false;
                    // The last follower may have gone while the read was out; its rows would only
                    // be kept for nobody.
                    if (listers_.empty())
                        return;
                    listRows_ = rows;
                    listFresh_ = true;
                    retellList();
                };
            } catch (const std::exception& error) {
                logLine(std::string("store error reading the list of games: ") + error.what());
                return [this] {
                    listReading_ = false;
                    // Marked again after a failure, so that pace tries once more when
                    // kListInterval has passed, as long as somebody still follows.
                    listDirty_ = !listers_.empty();
                };
            }
        },
        false);
}

// Brings the followers from the list last told to the present one by sending only differences. If
// games 7 and 9 were told, and now there are 9 with another move and 12, they get an Unlisted for
// 7 and full entries for 9 and 12. An entry includes its watcher total, so a new total alone has
// it sent again.
void Hub::retellList() {
    std::vector<Listed> now;
    for (const ListedGame& row : listRows_) {
        now.push_back(Listed{row.id, row.started ? ListedState::Playing : ListedState::Seeking,
                             row.control, row.plies, watcherTotal(row.id)});
    }
    std::vector<std::string> texts;
    for (const Listed& told : listTold_) {
        const bool kept = std::any_of(now.begin(), now.end(),
                                      [&](const Listed& entry) { return entry.game == told.game; });
        if (!kept)
            texts.push_back(encode(ServerMessage(Unlisted{told.game})));
    }
    // New and changed entries, oldest first as on subscribing.
    for (auto entry = now.rbegin(); entry != now.rend(); ++entry) {
        const bool same = std::find(listTold_.begin(), listTold_.end(), *entry) != listTold_.end();
        if (!same)
            texts.push_back(encode(ServerMessage(*entry)));
    }
    // Replaced only after both comparisons. It is also what list sends to a newcomer, so it has to
    // match what the followers have been sent.
    listTold_ = std::move(now);
    for (std::uint64_t number : listers_) {
        const Link& link = links_.at(number);
        for (const std::string& text : texts) link.connection->send(text);
    }
}

void Hub::watch(Link& link, const Watch& message) {
    static_assert(kGamesWatchedPerConnection == 1, "a connection watches one game at a time");
    leaveEnded(link);
    if (link.game)
        return refuse(link, "seated");
    // A second watch ends the first.
    unwatch(link);
    const GameId game = message.game;
    // Spares the store a read when the game is already full here; the limit is checked again with
    // the answer.
    if (localWatchers(game) >= kWatchersPerGame)
        return refuse(link, "too-many-watchers");
    struct Found {
        std::optional<GameView> view;
        Read read;
    };
    request<Found>(
        link, game,
        [game](GameStore& store) {
            Found found;
            found.view = store.game(game);
            // Nobody else can be told less than the watcher: start from nothing.
            if (found.view && found.view->started && found.view->watchable())
                found.read = readGame(store, game, 0);
            return found;
        },
        [this, game](Link* watcher, const Found& found) {
            if (!watcher)
                return;
            // An invite or a seek still waiting is not a game to watch yet, and
            // a game between friends is theirs unless they let others watch.
            if (!found.view || !found.view->started || !found.view->watchable())
                return refuse(*watcher, "no-such-game");
            // Others may have started watching while the store was reading, so the first check no
            // longer holds.
            if (localWatchers(game) >= kWatchersPerGame)
                return refuse(*watcher, "too-many-watchers");
            const GameView& view = *found.view;
            watcher->watching = game;
            watcher->sentPly = 0;
            watcher->ended = false;
            watcher->catchingUp = false;
            watcher->toldDraw.reset();
            watcher->toldDrawPly = 0;
            // The Watching reply below carries these same values, so tellWatchers reports presence
            // only when it changes from here on.
            watcher->toldWhite = view.white.held;
            watcher->toldBlack = view.black.held;
            watcher->toldWatchers = 0;
            watchers_[game].push_back(watcher->connection->number());
            reply(*watcher, Watching{game, view.plies, view.started, view.control,
                                     view.clocksAt(now()), view.white.held, view.black.held});
            countChanged(game);
            // told rather than changed: a new watcher alters nothing in the game that the other
            // nodes would have to read.
            told(game, found.read);
        });
}

// Changes only this node's tables; the new count reaches the clients and the other nodes through
// tellCounts. Does nothing when the link watches no game, so callers need not ask first.
void Hub::unwatch(Link& link) {
    if (!link.watching)
        return;
    const GameId game = *link.watching;
    auto& list = watchers_[game];
    list.erase(std::remove(list.begin(), list.end(), link.connection->number()), list.end());
    if (list.empty())
        watchers_.erase(game);
    link.watching.reset();
    link.catchingUp = false;
    countChanged(game);
}

// Reads a game and tells it, with at most one such read per game out at a time. A call that comes
// during one only asks for another afterwards: ten events during a read cost one more read, which
// starts after the last of them and so sees them all. Does nothing when nobody here plays or
// watches the game.
void Hub::refreshOrRetry(GameId game) {
    const std::optional<int> from = toldFrom(game);
    if (!from)
        return;
    const auto reading = refreshing_.find(game);
    if (reading != refreshing_.end()) {
        reading->second.again = true;
        return;
    }
    // Makes the entry that marks the read as out, with `again` still unset.
    refreshing_[game];
    work_.submit(
        game,
        [this, game, from](GameStore& store) -> std::function<void()> {
            return [this, game, read = readGame(store, game, from)] {
                // The entry is removed before told runs, because told may call refreshOrRetry
                // itself. With the entry still there, that call would only set a mark that has
                // already been read.
                const bool again = refreshing_[game].again;
                refreshing_.erase(game);
                told(game, read);
                if (again)
                    refreshOrRetry(game);
            };
        },
        false);
}

// Passes a read on to the clients. A failed one leaves them as they are and puts the game into
// stale_, which tickDone reads again. A Read without a view, made when nobody was here to tell, is
// passed over.
void Hub::told(GameId game, const Read& read) {
    if (read.failed) {
        // Logged once per game until it is read again.
        if (stale_.insert(game).second) {
            logLine("game " + std::to_string(game) +
                    " not read, read again at the next tick: " + read.failure);
        }
        return;
    }
    // tell returns true when a link needs moves from before the read's start. The new read takes
    // its start from toldFrom, which now includes that link.
    if (read.view && tell(game, *read.view, read.from, read.moves))
        refreshOrRetry(game);
}

// Continues a long game for a link that was sent only part of it. The view is not kept between
// parts, so the game is read again from the link's own sentPly on.
void Hub::drained(Connection& connection) {
    Link* link = find(connection.number());
    if (link == nullptr || !link->catchingUp || (!link->game && !link->watching))
        return;
    link->catchingUp = false;
    refreshOrRetry(link->game ? *link->game : *link->watching);
}

// Brings the players here up to the view, sending what differs from each link's told fields and
// then updating them, so telling the same view twice adds no message. The order is start, moves,
// draw offer, opponent's presence, end, rematch. Returns true if a link had to be passed over
// because the read starts after the moves it knows.
bool Hub::tell(GameId game, const GameView& view, int from, const std::vector<MoveRecord>& moves) {
    bool behind = tellWatchers(game, view, from, moves);
    const auto here = seated_.find(game);
    if (here == seated_.end())
        return behind;
    // Goes over a copy, as the list may change while the messages are sent; the check below passes
    // over a link that has left the game.
    for (std::uint64_t connection : std::vector<std::uint64_t>(here->second)) {
        Link& link = links_.at(connection);
        if (link.game != game)
            continue;
        if (link.sentPly < from) {
            behind = true;  // seated since the read began: it waits for a read of its own
            continue;
        }
        if (link.catchingUp)
            continue;  // the rest once its queue has drained
        const online::Clocks clocks = view.clocksAt(now());
        if (view.started && !link.startSent) {
            reply(link, Start{game, link.side, view.control, clocks});
            link.startSent = true;
        }
        int batch = 0;
        for (const MoveRecord& made : moves) {
            if (made.ply > link.sentPly) {
                // With a limit of 3 and 5 moves to send, three go out and the fourth sets
                // catchingUp. sentPly stays at the third, where the next read picks up.
                if (batch++ == kMostMovesAtOnce) {
                    link.catchingUp = true;
                    break;
                }
                // The clocks go with the newest move: the others are history.
                const bool newest = made.ply == view.plies;
                reply(link,
                      MoveMade{made.ply, made.move,
                               newest ? std::optional<online::Clocks>(clocks) : std::nullopt});
                link.sentPly = made.ply;
            }
        }
        // Offers, presence and the end wait until the moves are through, or a client would hear of
        // the end before the last moves.
        if (link.catchingUp)
            continue;
        // When the offer is empty here it still differs from toldDraw, so toldDraw holds a side
        // and may be read in the branch below.
        if (view.drawOffer != link.toldDraw) {
            if (view.drawOffer) {
                reply(link, Offered{OfferKind::Draw, *view.drawOffer});
            } else if (!view.ended && view.plies == link.toldDrawPly) {
                // Gone with no move since: declined (a move lets it lapse unsaid).
                reply(link, Declined{OfferKind::Draw, otherSide(*link.toldDraw)});
            }
            link.toldDraw = view.drawOffer;
        }
        // Kept at each telling. An offer told at ply 20 and gone at ply 20 was declined; gone at
        // ply 21 it lapsed with the move, and nothing is said.
        link.toldDrawPly = view.plies;
        const bool present = view.seat(otherSide(link.side)).held;
        if (view.started && !view.ended && present != link.opponentPresent) {
            reply(link, Opponent{present});
            link.opponentPresent = present;
        }
        link.running = view.started && !view.ended;
        // A game is flagged here when its side to move is this node's to
        // flag: held here, where a move of theirs on its way is known, or by nobody.
        const SeatInfo& mover = view.seat(view.toMove());
        // flagAt gives nothing for a game that has not started or has ended, which removes its
        // entry, and checkFlags then leaves it alone.
        const auto due = view.flagAt();
        if (due && (!mover.held || mover.holder == settings_.node))
            flagAt_[game] = *due;
        else
            flagAt_.erase(game);
        if (view.ended && !link.ended) {
            reply(link, End{*view.ended});
            link.ended = true;  // the connection may ask a rematch, or play another game
        }
        // Comes after the End above, so the client knows the game is over before it hears of a
        // rematch. An offer that is gone because it was accepted shows as view.rematch and is not
        // reported as declined.
        if (view.ended && view.rematchOffer != link.toldRematch) {
            if (view.rematchOffer) {
                reply(link, Offered{OfferKind::Rematch, *view.rematchOffer});
            } else if (!view.rematch && link.toldRematch) {
                // Declined by the other player; or gone with the player who
                // asked, who left ("declined" by its own side).
                const Side asker = *link.toldRematch;
                reply(link, Declined{OfferKind::Rematch,
                                     view.seat(asker).held ? otherSide(asker) : asker});
            }
            link.toldRematch = view.rematchOffer;
        }
        // link.ended is set once the End has been sent, so a client is not moved to the rematch
        // before it knows how the old game ended.
        if (view.rematch && link.ended && !link.rematchTaken)
            takeRematchSeat(link, *view.rematch);
    }
    return behind;
}

// The counterpart of tell for watchers, with the same rule of sending differences and the same
// return value. A watcher gets the presence of both sides by name instead of an opponent's, and
// neither a start nor any rematch news.
bool Hub::tellWatchers(GameId game, const GameView& view, int from,
                       const std::vector<MoveRecord>& moves) {
    const auto here = watchers_.find(game);
    if (here == watchers_.end())
        return false;
    bool behind = false;
    const online::Clocks clocks = view.clocksAt(now());
    // Each message is written once, however many watch.
    std::map<int, std::string> moveTexts;
    // Written when the first watcher needs it and reused for the rest. The reference stays good,
    // since a std::map does not move its entries when others are added.
    auto moveText = [&](const MoveRecord& made) -> const std::string& {
        std::string& text = moveTexts[made.ply];
        if (text.empty()) {
            const bool newest = made.ply == view.plies;
            text = encode(ServerMessage(
                MoveMade{made.ply, made.move,
                         newest ? std::optional<online::Clocks>(clocks) : std::nullopt}));
        }
        return text;
    };
    std::map<std::pair<int, bool>, std::string> presenceTexts;
    auto presenceText = [&](Side side, bool present) -> const std::string& {
        std::string& text = presenceTexts[{static_cast<int>(side), present}];
        if (text.empty())
            text = encode(ServerMessage(Presence{side, present}));
        return text;
    };
    const std::string endText = view.ended ? encode(ServerMessage(End{*view.ended})) : "";
    for (std::uint64_t connection : here->second) {
        Link& link = links_.at(connection);
        if (link.sentPly < from) {
            behind = true;  // watching since the read began: it waits for a read of its own
            continue;
        }
        // A link still catching up waits for its queue to drain, and one that has been sent the
        // end gets nothing further.
        if (link.catchingUp || link.ended)
            continue;
        int batch = 0;
        for (const MoveRecord& made : moves) {
            if (made.ply <= link.sentPly)
                continue;
            if (batch++ == kMostMovesAtOnce) {
                link.catchingUp = true;
                break;
            }
            link.connection->send(moveText(made));
            link.sentPly = made.ply;
        }
        if (link.catchingUp)
            continue;
        if (view.drawOffer != link.toldDraw) {
            if (view.drawOffer) {
                reply(link, Offered{OfferKind::Draw, *view.drawOffer});
            } else if (!view.ended && view.plies == link.toldDrawPly && link.toldDraw) {
                reply(link, Declined{OfferKind::Draw, otherSide(*link.toldDraw)});
            }
            link.toldDraw = view.drawOffer;
        }
        link.toldDrawPly = view.plies;
        for (const Side side : {Side::White, Side::Black}) {
            bool& told = side == Side::White ? link.toldWhite : link.toldBlack;
            const bool present = view.seat(side).held;
            if (!view.ended && present != told) {
                link.connection->send(presenceText(side, present));
                told = present;
            }
        }
        if (view.ended) {
            link.connection->send(endText);
            link.ended = true;  // nothing more comes of this game
        }
    }
    return behind;
}

// Tells the changed watcher counts gathered since the last round: this node's own count to the
// other nodes, and the total to the players and watchers here.
void Hub::tellCounts() {
    std::set<GameId> due;
    // Swapped out before the work, so that a count that changes from now on waits for the next
    // round instead of being cleared with this one.
    due.swap(countsDue_);
    for (const GameId game : due) {
        const int local = localWatchers(game);
        const auto published = publishedCounts_.find(game);
        // A game missing from publishedCounts_ stands for 0. A count that falls to 0 is therefore
        // published once and then forgotten.
        if (local != (published == publishedCounts_.end() ? 0 : published->second)) {
            bus_.publish(WatchersCounted{settings_.node, game, local});
            if (local == 0)
                publishedCounts_.erase(game);
            else
                publishedCounts_[game] = local;
        }
        const int total = watcherTotal(game);
        const std::string text = encode(ServerMessage(Watchers{total}));
        for (const auto* table : {&seated_, &watchers_}) {
            const auto here = table->find(game);
            if (here == table->end())
                continue;
            for (std::uint64_t connection : here->second) {
                Link& link = links_.at(connection);
                // If this node goes from 2 to 3 while another goes from 3 to 2, the total is 5 as
                // before and nobody is sent anything.
                if (link.toldWatchers != total) {
                    link.connection->send(text);
                    link.toldWatchers = total;
                }
            }
        }
    }
    // The entries of the list carry the totals too, so its followers are brought up to date as
    // well.
    if (listFresh_)
        retellList();
}

// Repeats this node's counts so that a node that missed one still learns it, and drops the counts
// of nodes not heard of for kLeaseTime. The repeats are what keep a count alive elsewhere, so they
// have to come more often than that.
void Hub::renewCounts() {
    for (const auto& [game, count] : publishedCounts_)
        bus_.publish(WatchersCounted{settings_.node, game, count});
    const std::int64_t stale = clock_() - kLeaseTime.count();
    for (auto game = remoteWatchers_.begin(); game != remoteWatchers_.end();) {
        auto& counts = game->second;
        for (auto remote = counts.begin(); remote != counts.end();) {
            if (remote->second.heard < stale) {
                logLine("node " + remote->first + "'s watchers of game " +
                        std::to_string(game->first) + " not heard of for too long: dropped");
                remote = counts.erase(remote);
                // The game's own entry still exists here; it is erased below, once its nodes have
                // been gone through.
                countChanged(game->first);
            } else {
                ++remote;
            }
        }
        game = counts.empty() ? remoteWatchers_.erase(game) : std::next(game);
    }
}

// Keeps counts and list reads to one per interval however often they change: fifty watchers
// arriving within an interval make one round of counts. checkFlags calls it, so its timing depends
// on how often that runs.
void Hub::pace() {
    if (stopping_)
        return;
    const std::int64_t at = clock_();
    if (!countsDue_.empty() && at - lastCounts_ >= kWatchersInterval.count()) {
        lastCounts_ = at;
        tellCounts();
    }
    // listDirty_ stays set while a read is out or the interval has not passed, so the change is
    // picked up by a later call.
    if (listDirty_ && !listReading_ && at - lastListRead_ >= kListInterval.count())
        readList();
}

// For a change whose new state has not been read yet: reads the game for the clients here, marks
// the list as out of date and tells the other nodes.
void Hub::changed(GameId game) {
    refreshOrRetry(game);
    listChanged();
    bus_.publish(GameChanged{settings_.node, game});
}

// For a change made by a store job that also read the game afterwards, which saves a second trip
// to the store.
void Hub::changed(GameId game, const Read& read) {
    told(game, read);
    listChanged();
    bus_.publish(GameChanged{settings_.node, game});
}

// Takes an event from the bus; text that does not decode is ignored. Events that bear this node's
// own name are skipped, as what they report was dealt with here when they were published.
void Hub::onEvent(const std::string& text) {
    const auto event = decodeBusEvent(text);
    if (!event)
        return;
    if (const auto* changedThere = std::get_if<GameChanged>(&*event)) {
        if (changedThere->node == settings_.node)
            return;
        const GameId game = changedThere->game;
        listChanged();
        // Only reads the game and does not call changed, which would publish again and have the
        // nodes answer one another without end.
        if (!heldForLease([this, game] { refreshOrRetry(game); }))
            refreshOrRetry(game);
    } else if (const auto* relayed = std::get_if<DragRelayed>(&*event)) {
        if (relayed->node == settings_.node)
            return;
        // Looks the game up when it runs, not now: it may be held for the lease, and the players
        // and watchers can change in the meantime.
        auto pass = [this, game = relayed->game, to = relayed->to, drag = relayed->drag] {
            const auto here = seated_.find(game);
            const auto watched = watchers_.find(game);
            if (here == seated_.end() && watched == watchers_.end())
                return;
            const std::string message = encode(ServerMessage(OpponentDrag{drag}));
            if (here != seated_.end()) {
                for (std::uint64_t connection : here->second) {
                    const Link& link = links_.at(connection);
                    if (link.side == to && link.running)
                        link.connection->send(message);
                }
            }
            if (watched != watchers_.end()) {
                for (std::uint64_t connection : watched->second) {
                    const Link& link = links_.at(connection);
                    if (!link.ended)
                        link.connection->send(message);
                }
            }
        };
        if (!heldForLease(pass))
            pass();
    } else if (const auto* counted = std::get_if<WatchersCounted>(&*event)) {
        if (counted->node == settings_.node)
            return;
        // Told again at every tick: only a new count is news.
        auto& counts = remoteWatchers_[counted->game];
        const auto known = counts.find(counted->node);
        const int was = known == counts.end() ? 0 : known->second.count;
        if (counted->count > 0) {
            // Stored even when the count is the same, because the time of hearing is what keeps
            // renewCounts from dropping it.
            counts[counted->node] = RemoteCount{counted->count, clock_()};
        } else {
            counts.erase(counted->node);
            if (counts.empty())
                remoteWatchers_.erase(counted->game);
        }
        if (counted->count != was)
            countChanged(counted->game);
    }
}

// A copy by value, for jobs that run on a worker and must not read links_.
std::vector<Hub::HeldSeat> Hub::heldSeats() const {
    std::vector<HeldSeat> seats;
    for (const auto& [number, link] : links_) {
        if (link.game)
            seats.push_back({number, *link.game, link.side});
    }
    return seats;
}

// Runs in a store job. When the lease had lapsed, the seats may have been released or taken
// elsewhere, so each one is claimed again and the answer noted; with an unbroken lease there is
// nothing to take back.
Hub::LeaseResult Hub::renewLease(GameStore& store, const std::string& node, std::int64_t now,
                                 const std::vector<HeldSeat>& seats) {
    LeaseResult result;
    const bool lapsed = store.renewNode(node, now + kLeaseTime.count(), now);
    // Set before the seats are tried: a failure there does not undo the renewal, and the seats
    // answered for until then are still reported.
    result.renewed = true;
    if (!lapsed)
        return result;
    try {
        for (const HeldSeat& seat : seats) {
            const bool ours =
                store.retakeSeat(seat.game, seat.side, SeatHolder{node, seat.connection});
            result.retaken.emplace_back(seat, ours);
        }
    } catch (const std::exception& error) {
        logLine(std::string("store error taking back seats: ") + error.what());
    }
    return result;
}

// Deals with the outcome of a renewal, good or bad, whether it came from tick or from
// heldForLease: notes the times, settles the seats, then runs the actions that waited. Those come
// last because they may move or release a seat that has just been taken back or lost.
void Hub::leaseRenewed(const LeaseResult& result) {
    renewing_ = false;
    // The time of the try is noted either way, the time of the renewal only on success;
    // heldForLease looks at both.
    lastLeaseTry_ = clock_();
    if (result.renewed)
        lastRenewal_ = clock_();
    std::vector<GameId> games;
    for (const auto& [seat, ours] : result.retaken) {
        if (ours) {
            games.push_back(seat.game);
            continue;
        }
        // A newer connection of this seat holds it, on another node: this one gives way.
        Link* link = find(seat.connection);
        // The seats were listed before the job ran. Since then the connection may have closed or
        // gone to another game, and then there is nothing to take from it.
        if (!link || link->game != seat.game || link->side != seat.side)
            continue;
        logLine(tag(seat.connection) + " gave its seat in game " + std::to_string(seat.game) +
                " to a newer connection");
        // Unseated before it is closed, so that closed finds no game on the link and does not
        // release a seat that is now another's.
        unseat(*link);
        link->connection->close(false);
    }
    if (!games.empty())
        logLine("the lease had run out: took back " + std::to_string(games.size()) + " seats");
    for (GameId game : games) changed(game);
    std::vector<std::function<void()>> waiting;
    // Swapped out first, so that running them cannot change the list being walked. They run in the
    // order in which they came.
    waiting.swap(heldForLease_);
    for (auto& action : waiting) action();
}

// Does the node's regular store work in one job, working on copies of the hub's state, and returns
// to the hub in tickDone. A tick that comes while the last is still out is skipped, so slow stores
// do not pile them up.
void Hub::tick() {
    if (ticking_)
        return;  // the last one is still with the store
    ticking_ = true;
    // A message that finds the lease due waits for this tick's renewal instead of sending one of
    // its own.
    renewing_ = true;
    const bool forget = clock_() - lastForget_ >= kForgetInterval.count();
    if (forget)
        lastForget_ = clock_();
    work_.submit(
        0,
        [this, clock = clock_, offset = clockOffset_, node = settings_.node,
         graceMs = settings_.graceMs, seats = heldSeats(), releases = pendingReleases_,
         forget](GameStore& store) -> std::function<void()> {
            // Each step on its own: a store that fails one still gets the others tried.
            auto attempt = [](const char* what, auto step) {
                try {
                    step();
                } catch (const std::exception& error) {
                    logLine(std::string("store error ") + what + ": " + error.what());
                }
            };
            auto result = std::make_shared<TickResult>();
            attempt("reading its clock", [&] {
                // The database's time is compared with the middle of the call: with the local
                // clock at 1000 before and 1020 after, and the database saying 5010, the offset is
                // 5010 - 1010 = 4000.
                const std::int64_t before = clock();
                if (const auto database = store.databaseTime())
                    result->offset = *database - (before + clock()) / 2;
            });
            // The offset just read is used at once; if the read failed, the one from before the
            // tick serves.
            const std::int64_t at = clock() + result->offset.value_or(offset);
            attempt("renewing the lease",
                    [&] { result->lease = renewLease(store, node, at, seats); });
            attempt("releasing seats", [&] {
                for (auto next = releases.rbegin(); next != releases.rend(); ++next) {
                    store.releaseSeat(next->game, next->side, SeatHolder{node, next->connection},
                                      next->deadline);
                    // Noted one by one: if a release fails the loop stops there, the ones already
                    // done are reported, and the rest stay pending for the next tick.
                    result->released.push_back(*next);
                }
            });
            attempt("sweeping", [&] { result->swept = store.sweep(at, graceMs); });
            if (forget) {
                attempt("forgetting unstarted games", [&] {
                    const std::int64_t forgotten =
                        store.forgetUnstartedGames(at - kUnstartedGameLifetime.count());
                    if (forgotten > 0)
                        logLine("forgot " + std::to_string(forgotten) +
                                " games that never started");
                });
            }
            // Reached even when the steps above failed, because attempt catches their errors.
            // Without it ticking_ would stay set and no further tick would run.
            return [this, result] { tickDone(*result); };
        },
        false);
}

// Applies what a tick found. The offset comes first, since the actions that leaseRenewed lets go
// may ask for the time.
void Hub::tickDone(const TickResult& result) {
    ticking_ = false;
    if (result.offset)
        clockOffset_ = *result.offset;
    leaseRenewed(result.lease);
    for (const PendingRelease& done : result.released) {
        // Looked for by its fields, as the list may have changed since the tick took its copy.
        const auto found = std::find_if(
            pendingReleases_.begin(), pendingReleases_.end(), [&](const PendingRelease& p) {
                return p.game == done.game && p.side == done.side &&
                       p.connection == done.connection && p.deadline == done.deadline;
            });
        if (found != pendingReleases_.end())
            pendingReleases_.erase(found);
        changed(done.game);
    }
    std::set<GameId> unread;
    // Swapped out because a read that fails again puts its game back into stale_, for the next
    // tick.
    unread.swap(stale_);
    for (GameId game : unread) refreshOrRetry(game);
    for (GameId game : result.swept) changed(game);
    failedTries_.forgetOld(clock_());
    createdGames_.forgetOld(clock_());
    renewCounts();
}

// Ends this node's part in an orderly way: its watcher counts go to 0, its connections are closed,
// and one last job releases the seats, with the usual grace so that players can resume on another
// node.
void Hub::shutdown() {
    // Set before the connections close, so that closed does not release each seat on its own
    // beside the job below.
    stopping_ = true;
    // This node's watchers go with it.
    for (const auto& [game, count] : publishedCounts_)
        bus_.publish(WatchersCounted{settings_.node, game, 0});
    publishedCounts_.clear();
    const std::int64_t deadline = now() + settings_.graceMs;
    // Listed before the connections are closed, because closed removes their links.
    const std::vector<HeldSeat> seats = heldSeats();
    for (auto& [number, link] : links_) link.connection->close(false);
    work_.submit(
        0,
        [this, seats, deadline, node = settings_.node](GameStore& store) -> std::function<void()> {
            for (const HeldSeat& seat : seats) {
                try {
                    store.releaseSeat(seat.game, seat.side, SeatHolder{node, seat.connection},
                                      deadline);
                } catch (const std::exception& error) {
                    // The lease runs out instead, and another node releases the seat.
                    logLine("game " + std::to_string(seat.game) +
                            ": the seat's release failed: " + error.what());
                }
            }
            // The lease goes after the seats that depend on it, and even when releasing one of
            // them failed.
            try {
                store.dropNode(node);
            } catch (const std::exception& error) {
                logLine(std::string("store error dropping the lease: ") + error.what());
            }
            return [this, seats] {
                // Published after the store's work, so that a node that reads the game on hearing
                // this finds the seat released.
                for (const HeldSeat& seat : seats)
                    bus_.publish(GameChanged{settings_.node, seat.game});
                // Comes after the last events, and also when a release or the drop has failed, so
                // that a broken store cannot keep the hub from finishing.
                shutDown_ = true;
            };
        },
        false);
}

// Ends games whose side to move has run out of time, going by the due times that tell keeps in
// flagAt_. The due games are gathered first, because the second loop erases from that table. The
// store has the last word: flagGame checks the game again in its own job.
void Hub::checkFlags() {
    pace();
    // A node catching up on its lease holds messages that came in time.
    if (stopping_ || flagAt_.empty() || !heldForLease_.empty())
        return;
    const std::int64_t at = now();
    std::vector<GameId> due;
    for (const auto& [game, when] : flagAt_) {
        // A move that came before the flag fell is judged first, in time.
        if (when < at && !moveComing(game, when))
            due.push_back(game);
    }
    for (GameId game : due) {
        flagAt_.erase(game);  // read again with the game, whatever the store says
        work_.submit(
            game,
            [this, game, at, node = settings_.node,
             from = toldFrom(game)](GameStore& store) -> std::function<void()> {
                try {
                    // False means that the game was not ended by this call. Reading it again
                    // brings the clients up to date and puts a new due time into flagAt_ if one
                    // applies.
                    if (!store.flagGame(game, at, node))
                        return [this, game] { refreshOrRetry(game); };
                    return [this, game, read = readGame(store, game, from)] {
                        logLine("game " + std::to_string(game) + " ended on time");
                        changed(game, read);
                    };
                } catch (const std::exception& error) {
                    logLine("game " + std::to_string(game) +
                            ": the flag could not be checked: " + error.what());
                    // The entry in flagAt_ is already gone, so the game is marked for the next
                    // tick, whose read sets it again.
                    return [this, game] { stale_.insert(game); };
                }
            },
            false);
    }
}

// Reads each game that has players or watchers here, once even if it has both, and marks the list
// for a new read. Nothing is published, since this only catches up with what others have done.
void Hub::refreshAll() {
    std::set<GameId> games;
    for (const auto& entry : seated_) games.insert(entry.first);
    for (const auto& entry : watchers_) games.insert(entry.first);
    for (GameId game : games) refreshOrRetry(game);
    listChanged();
}

}  // namespace quill::server
