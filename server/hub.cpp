// SPDX-License-Identifier: MIT
#include "server/hub.h"

#include <algorithm>
#include <sstream>

#include "server/limits.h"
#include "server/log.h"
#include "server/secrets.h"

namespace quill::server {
namespace {

using namespace online;

std::string tag(const Connection& connection) {
    return "#" + std::to_string(connection.number());
}

}  // namespace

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
    if (entry.second == 0)
        entry.first = now;
    ++entry.second;
}

void AddressTally::forgetOld(std::int64_t now) {
    for (auto it = counts_.begin(); it != counts_.end();) {
        it = now - it->second.first >= kAddressMinute.count() ? counts_.erase(it) : std::next(it);
    }
}

Hub::Hub(GameStore& store, Bus& bus, HubSettings settings, Clock clock)
    : store_(store),
      bus_(bus),
      settings_(std::move(settings)),
      clock_(std::move(clock)),
      createdGames_(settings_.gamesPerMinute) {
    lastRenewal_ = clock_();
}

void Hub::opened(Connection& connection) {
    links_[&connection].connection = &connection;
}

void Hub::closed(Connection& connection) {
    const auto found = links_.find(&connection);
    if (found == links_.end())
        return;
    // The connection is forgotten here whatever the store says next: it is
    // about to be freed.
    const std::optional<GameId> game = found->second.game;
    const Side side = found->second.side;
    unseat(found->second);
    links_.erase(found);
    if (!game || stopping_)
        return;
    catchUpLease();
    release(*game, side, connection.number(), now() + settings_.graceMs);
    logLine(tag(connection) + " left its seat in game " + std::to_string(*game) +
            " (grace begins)");
    changed(*game);
}

void Hub::release(GameId game, Side side, std::uint64_t connection, std::int64_t deadline) {
    try {
        store_.releaseSeat(game, side, SeatHolder{settings_.node, connection}, deadline);
    } catch (const std::exception& error) {
        logLine("game " + std::to_string(game) + ": the seat's release failed, retried at the " +
                "next tick: " + error.what());
        pendingReleases_.push_back({game, side, connection, deadline});
    }
}

void Hub::refuse(Link& link, const std::string& code, std::optional<int> ply) {
    reply(link, Error{code, ply});
}

void Hub::onMessage(Connection& connection, const ClientMessage& message) {
    const auto found = links_.find(&connection);
    if (found == links_.end() || stopping_)
        return;
    catchUpLease();
    Link& link = found->second;
    if (!link.greeted) {
        if (const auto* hi = std::get_if<Hello>(&message)) {
            hello(link, *hi);
        } else {
            refuse(link, "hello-first");
            connection.close(true);
        }
        return;
    }
    struct Dispatch {
        Hub& hub;
        Link& link;
        void operator()(const Hello&) const { hub.refuse(link, "unexpected"); }
        void operator()(const Create& m) const { hub.create(link, m); }
        void operator()(const Join& m) const { hub.join(link, m); }
        void operator()(const Seek&) const { hub.seek(link); }
        void operator()(const Resume& m) const { hub.resume(link, m); }
        void operator()(const MoveRequest& m) const { hub.move(link, m); }
        void operator()(const DragUpdate& m) const { hub.relayDrag(*link.connection, m.drag); }
        void operator()(const Leave&) const { hub.leave(link); }
    };
    std::visit(Dispatch{*this, link}, message);
}

void Hub::hello(Link& link, const Hello& message) {
    if (message.version != kProtocolVersion) {
        refuse(link, "bad-version");
        link.connection->close(true);
        return;
    }
    link.greeted = true;
    link.connection->greeted();
    reply(link, Welcome{});
}

void Hub::seat(Link& link, GameId game, Side side, int knownPly, bool started) {
    link.game = game;
    link.side = side;
    link.sentPly = knownPly;
    link.startSent = started;
    link.opponentPresent = true;
    link.running = started;
    seated_[game].push_back(link.connection);
    logLine(tag(*link.connection) + " seated in game " + std::to_string(game) + " as " +
            sideName(side));
}

SeatHolder Hub::holder(const Link& link) const {
    return SeatHolder{settings_.node, link.connection->number()};
}

void Hub::unseat(Link& link) {
    if (!link.game)
        return;
    auto& list = seated_[*link.game];
    list.erase(std::remove(list.begin(), list.end(), link.connection), list.end());
    if (list.empty())
        seated_.erase(*link.game);
    link.game.reset();
    link.running = false;
}

void Hub::create(Link& link, const Create& message) {
    if (link.game)
        return refuse(link, "already-seated");
    const std::string& address = link.connection->address();
    if (!createdGames_.allows(address, clock_()))
        return refuse(link, "too-many-games");
    const Side side = message.side == SideChoice::White   ? Side::White
                      : message.side == SideChoice::Black ? Side::Black
                      : randomBelow(2) == 0               ? Side::White
                                                          : Side::Black;
    const std::string token = newSeatToken();
    const std::string code = newInviteCode();
    const GameId game = store_.createGame(side, code, false, tokenHash(token), holder(link), now());
    createdGames_.count(address, clock_());
    seat(link, game, side, 0, false);
    reply(link, Seated{game, side, token, code});
}

void Hub::join(Link& link, const Join& message) {
    if (link.game)
        return refuse(link, "already-seated");
    const std::string& address = link.connection->address();
    if (!failedTries_.allows(address, clock_()))
        return refuse(link, "too-many-tries");
    const std::string token = newSeatToken();
    const auto grant = store_.joinByCode(message.code, tokenHash(token), holder(link), now());
    if (!grant) {
        failedTries_.count(address, clock_());
        return refuse(link, "no-such-game");
    }
    seat(link, grant->game, grant->side, 0, false);
    reply(link, Seated{grant->game, grant->side, token, std::nullopt});
    changed(grant->game);
}

void Hub::seek(Link& link) {
    if (link.game)
        return refuse(link, "already-seated");
    // A seek may make a game of its own to wait in: it counts as a creation.
    const std::string& address = link.connection->address();
    if (!createdGames_.allows(address, clock_()))
        return refuse(link, "too-many-games");
    const std::string token = newSeatToken();
    const std::string hash = tokenHash(token);
    if (const auto grant = store_.joinSeek(hash, holder(link), now())) {
        seat(link, grant->game, grant->side, 0, false);
        reply(link, Seated{grant->game, grant->side, token, std::nullopt});
        changed(grant->game);
        return;
    }
    const Side side = randomBelow(2) == 0 ? Side::White : Side::Black;
    const GameId game = store_.createGame(side, std::nullopt, true, hash, holder(link), now());
    createdGames_.count(address, clock_());
    seat(link, game, side, 0, false);
    reply(link, Seated{game, side, token, std::nullopt});
}

void Hub::resume(Link& link, const Resume& message) {
    if (link.game)
        return refuse(link, "already-seated");
    const std::string& address = link.connection->address();
    if (!failedTries_.allows(address, clock_()))
        return refuse(link, "too-many-tries");
    const auto side = store_.seatOf(message.game, tokenHash(message.token));
    const auto view = side ? store_.game(message.game) : std::nullopt;
    if (!side || !view) {
        failedTries_.count(address, clock_());
        return refuse(link, "no-such-game");
    }
    // The store first: if it fails, nothing here has changed.
    if (!view->ended)
        store_.holdSeat(message.game, *side, holder(link));
    // A connection of this seat still open here is an old one: it gives way
    // (the seat is the new one's now, so the old one releases nothing).
    const auto here = seated_.find(message.game);
    for (Connection* other : here == seated_.end() ? std::vector<Connection*>{} : here->second) {
        Link& old = links_.at(other);
        if (old.side == *side) {
            unseat(old);
            other->close(false);
        }
    }
    const int known = std::min(message.ply, view->plies);
    seat(link, message.game, *side, known, view->started);
    link.running = view->started && !view->ended;
    reply(link, Resumed{message.game, *side, view->plies, view->started});
    changed(message.game);
}

void Hub::move(Link& link, const MoveRequest& message) {
    if (!link.game)
        return refuse(link, "not-in-game", message.ply);
    const GameId game = *link.game;
    const Judgement judged = store_.submitMove(game, link.side, message.ply, message.move, now());
    if (judged.verdict != MoveVerdict::Made)
        return refuse(link, verdictCode(judged.verdict), message.ply);
    changed(game);
}

void Hub::leave(Link& link) {
    if (!link.game)
        return refuse(link, "not-in-game");
    const GameId game = *link.game;
    const auto view = store_.game(game);
    const Outcome outcome{!view || !view->started    ? Result::None
                          : link.side == Side::White ? Result::Black
                                                     : Result::White,
                          EndCause::Left};
    if (!store_.endGame(game, outcome, now()))
        return refuse(link, "game-over");
    logLine(tag(*link.connection) + " left game " + std::to_string(game));
    changed(game);
}

void Hub::relayDrag(Connection& connection, const Drag& drag) {
    const auto found = links_.find(&connection);
    if (found == links_.end() || stopping_)
        return;
    if (!found->second.greeted) {
        refuse(found->second, "hello-first");
        connection.close(true);
        return;
    }
    if (!found->second.game || !found->second.running)
        return;
    const Link& link = found->second;
    const std::string text = encode(ServerMessage(OpponentDrag{drag}));
    bool opponentHere = false;
    for (Connection* other : seated_.at(*link.game)) {
        if (other != &connection && links_.at(other).side != link.side) {
            other->send(text);
            opponentHere = true;
        }
    }
    if (!opponentHere) {
        bus_.publish(settings_.node + " d " + std::to_string(*link.game) + " " +
                     sideName(otherSide(link.side)) + " " + text);
    }
}

void Hub::refreshOrRetry(GameId game) {
    try {
        refresh(game);
    } catch (const std::exception& error) {
        // Logged once per game until it is read again.
        if (stale_.insert(game).second) {
            logLine("game " + std::to_string(game) + " not read, read again at the next tick: " +
                    error.what());
        }
    }
}

void Hub::drained(Connection& connection) {
    const auto found = links_.find(&connection);
    if (found == links_.end() || !found->second.behind || !found->second.game)
        return;
    found->second.behind = false;
    refreshOrRetry(*found->second.game);
}

void Hub::changed(GameId game) {
    refreshOrRetry(game);
    try {
        bus_.publish(settings_.node + " g " + std::to_string(game));
    } catch (const std::exception& error) {
        logLine(std::string("bus error: ") + error.what());
    }
}

void Hub::refresh(GameId game) {
    const auto here = seated_.find(game);
    if (here == seated_.end())
        return;
    const auto view = store_.game(game);
    if (!view)
        return;
    int oldest = view->plies;
    for (Connection* connection : here->second)
        oldest = std::min(oldest, links_.at(connection).sentPly);
    const auto moves =
        oldest < view->plies ? store_.movesAfter(game, oldest) : std::vector<MoveRecord>{};
    for (Connection* connection : std::vector<Connection*>(here->second)) {
        Link& link = links_.at(connection);
        if (link.behind)
            continue;  // the rest once its queue has drained
        if (view->started && !link.startSent) {
            reply(link, Start{game, link.side});
            link.startSent = true;
        }
        int batch = 0;
        for (const MoveRecord& made : moves) {
            if (made.ply > link.sentPly) {
                if (batch++ == kMostMovesAtOnce) {
                    link.behind = true;
                    break;
                }
                reply(link, MoveMade{made.ply, made.move});
                link.sentPly = made.ply;
            }
        }
        if (link.behind)
            continue;
        const bool present = view->seat(otherSide(link.side)).held;
        if (view->started && !view->ended && present != link.opponentPresent) {
            reply(link, Opponent{present});
            link.opponentPresent = present;
        }
        link.running = view->started && !view->ended;
        if (view->ended) {
            reply(link, End{*view->ended});
            unseat(link);  // the connection may play another game
        }
    }
}

void Hub::onEvent(const std::string& event) {
    // "<node> g <game>" or "<node> d <game> <side> <drag message>"
    std::istringstream words(event);
    std::string node, kind, side;
    GameId game = 0;
    if (!(words >> node >> kind >> game) || node == settings_.node)
        return;
    catchUpLease();
    if (kind == "g") {
        refresh(game);
    } else if (kind == "d" && (words >> side)) {
        std::string text;
        std::getline(words >> std::ws, text);
        const auto drag = decodeServerMessage(text);
        const auto to = parseSide(side);
        if (!drag || !std::holds_alternative<OpponentDrag>(*drag) || !to)
            return;
        const auto here = seated_.find(game);
        if (here == seated_.end())
            return;
        for (Connection* connection : here->second) {
            const Link& link = links_.at(connection);
            if (link.side == *to && link.running)
                connection->send(text);
        }
    }
}

void Hub::renewLease() {
    const std::int64_t at = now();
    const bool lapsed = store_.renewNode(settings_.node, at + kLeaseTime.count(), at);
    lastRenewal_ = clock_();
    if (lapsed)
        retakeSeats();
}

void Hub::catchUpLease() {
    if (clock_() - lastRenewal_ < (kLeaseTime - kSweepInterval).count())
        return;
    try {
        renewLease();
    } catch (const std::exception& error) {
        logLine(std::string("store error renewing the lease: ") + error.what());
    }
}

void Hub::retakeSeats() {
    std::vector<GameId> games;
    for (const auto& [connection, link] : std::vector<std::pair<Connection* const, Link>>(
             links_.begin(), links_.end())) {
        if (!link.game)
            continue;
        const GameId game = *link.game;
        if (store_.retakeSeat(game, link.side, holder(link))) {
            games.push_back(game);
            continue;
        }
        // A newer connection of this seat holds it, on another node: this one gives way.
        logLine(tag(*connection) + " gave its seat in game " + std::to_string(game) +
                " to a newer connection");
        unseat(links_.at(connection));
        connection->close(false);
    }
    if (!games.empty())
        logLine("the lease had run out: took back " + std::to_string(games.size()) + " seats");
    for (GameId game : games) changed(game);
}

void Hub::tick() {
    // Each step on its own: a store that fails one still gets the others tried.
    auto attempt = [](const char* what, auto step) {
        try {
            step();
        } catch (const std::exception& error) {
            logLine(std::string("store error ") + what + ": " + error.what());
        }
    };
    attempt("reading its clock", [&] {
        const std::int64_t before = clock_();
        if (const auto database = store_.databaseTime())
            clockOffset_ = *database - (before + clock_()) / 2;
    });
    attempt("renewing the lease", [&] { renewLease(); });
    attempt("releasing seats", [&] {
        while (!pendingReleases_.empty()) {
            const PendingRelease& next = pendingReleases_.back();
            store_.releaseSeat(next.game, next.side, SeatHolder{settings_.node, next.connection},
                               next.deadline);
            const GameId game = next.game;
            pendingReleases_.pop_back();
            changed(game);
        }
    });
    std::set<GameId> unread;
    unread.swap(stale_);
    for (GameId game : unread) refreshOrRetry(game);
    attempt("sweeping", [&] {
        for (GameId game : store_.sweep(now(), settings_.graceMs)) changed(game);
    });
    if (clock_() - lastForget_ >= kForgetInterval.count()) {
        attempt("forgetting unstarted games", [&] {
            const std::int64_t forgotten =
                store_.forgetUnstartedGames(now() - kUnstartedGameLifetime.count());
            if (forgotten > 0)
                logLine("forgot " + std::to_string(forgotten) + " games that never started");
        });
        lastForget_ = clock_();
    }
    failedTries_.forgetOld(clock_());
    createdGames_.forgetOld(clock_());
}

void Hub::shutdown() {
    stopping_ = true;
    const std::int64_t deadline = now() + settings_.graceMs;
    for (auto& [connection, link] : links_) {
        if (link.game) {
            try {
                store_.releaseSeat(*link.game, link.side, holder(link), deadline);
            } catch (const std::exception& error) {
                // The lease runs out instead, and another node releases the seat.
                logLine("game " + std::to_string(*link.game) +
                        ": the seat's release failed: " + error.what());
            }
            try {
                bus_.publish(settings_.node + " g " + std::to_string(*link.game));
            } catch (const std::exception& error) {
                logLine(std::string("bus error: ") + error.what());
            }
        }
        connection->close(false);
    }
    try {
        store_.dropNode(settings_.node);
    } catch (const std::exception& error) {
        logLine(std::string("store error dropping the lease: ") + error.what());
    }
}

void Hub::refreshAll() {
    std::vector<GameId> games;
    for (const auto& entry : seated_) games.push_back(entry.first);
    for (GameId game : games) refreshOrRetry(game);
}

}  // namespace quill::server
