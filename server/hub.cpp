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

Hub::Hub(GameStore& store, Bus& bus, HubSettings settings, Clock clock)
    : store_(store), bus_(bus), settings_(std::move(settings)), clock_(std::move(clock)) {}

void Hub::opened(Connection& connection) {
    links_[&connection].connection = &connection;
}

void Hub::closed(Connection& connection) {
    const auto found = links_.find(&connection);
    if (found == links_.end())
        return;
    Link& link = found->second;
    if (link.game && !stopping_) {
        const GameId game = *link.game;
        const Side side = link.side;
        unseat(link);
        store_.releaseSeat(game, side, settings_.node, clock_() + settings_.graceMs);
        logLine(tag(connection) + " left its seat in game " + std::to_string(game) +
                " (grace begins)");
        changed(game);
    }
    links_.erase(found);
}

void Hub::refuse(Link& link, const std::string& code, std::optional<int> ply) {
    reply(link, Error{code, ply});
}

void Hub::onMessage(Connection& connection, const ClientMessage& message) {
    const auto found = links_.find(&connection);
    if (found == links_.end() || stopping_)
        return;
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
    const Side side = message.side == SideChoice::White   ? Side::White
                      : message.side == SideChoice::Black ? Side::Black
                      : randomBelow(2) == 0               ? Side::White
                                                          : Side::Black;
    const std::string token = newSeatToken();
    const std::string code = newInviteCode();
    const GameId game =
        store_.createGame(side, code, false, tokenHash(token), settings_.node, clock_());
    seat(link, game, side, 0, false);
    reply(link, Seated{game, side, token, code});
}

bool Hub::mayTry(const std::string& address) {
    const auto found = failedTries_.find(address);
    if (found == failedTries_.end())
        return true;
    if (clock_() - found->second.first >= 60'000) {
        failedTries_.erase(found);
        return true;
    }
    return found->second.second < kFailedJoinsPerMinute;
}

void Hub::failedTry(const std::string& address) {
    auto& entry = failedTries_[address];
    if (entry.second == 0)
        entry.first = clock_();
    ++entry.second;
}

void Hub::join(Link& link, const Join& message) {
    if (link.game)
        return refuse(link, "already-seated");
    const std::string& address = link.connection->address();
    if (!mayTry(address))
        return refuse(link, "too-many-tries");
    const std::string token = newSeatToken();
    const auto grant = store_.joinByCode(message.code, tokenHash(token), settings_.node, clock_());
    if (!grant) {
        failedTry(address);
        return refuse(link, "no-such-game");
    }
    seat(link, grant->game, grant->side, 0, false);
    reply(link, Seated{grant->game, grant->side, token, std::nullopt});
    changed(grant->game);
}

void Hub::seek(Link& link) {
    if (link.game)
        return refuse(link, "already-seated");
    const std::string token = newSeatToken();
    const std::string hash = tokenHash(token);
    if (const auto grant = store_.joinSeek(hash, settings_.node, clock_())) {
        seat(link, grant->game, grant->side, 0, false);
        reply(link, Seated{grant->game, grant->side, token, std::nullopt});
        changed(grant->game);
        return;
    }
    const Side side = randomBelow(2) == 0 ? Side::White : Side::Black;
    const GameId game = store_.createGame(side, std::nullopt, true, hash, settings_.node, clock_());
    seat(link, game, side, 0, false);
    reply(link, Seated{game, side, token, std::nullopt});
}

void Hub::resume(Link& link, const Resume& message) {
    if (link.game)
        return refuse(link, "already-seated");
    const std::string& address = link.connection->address();
    if (!mayTry(address))
        return refuse(link, "too-many-tries");
    const auto side = store_.seatOf(message.game, tokenHash(message.token));
    const auto view = side ? store_.game(message.game) : std::nullopt;
    if (!side || !view) {
        failedTry(address);
        return refuse(link, "no-such-game");
    }
    // A connection of this seat still open here is an old one: it gives way.
    for (Connection* other : std::vector<Connection*>(seated_[message.game])) {
        Link& old = links_[other];
        if (old.side == *side) {
            unseat(old);
            other->close(false);
        }
    }
    if (!view->ended)
        store_.holdSeat(message.game, *side, settings_.node);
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
    const Judgement judged =
        store_.submitMove(game, link.side, message.ply, message.move, clock_());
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
    if (!store_.endGame(game, outcome, clock_()))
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
    for (Connection* other : seated_[*link.game]) {
        if (other != &connection && links_[other].side != link.side) {
            other->send(text);
            opponentHere = true;
        }
    }
    if (!opponentHere) {
        bus_.publish(settings_.node + " d " + std::to_string(*link.game) + " " +
                     sideName(otherSide(link.side)) + " " + text);
    }
}

void Hub::changed(GameId game) {
    refresh(game);
    bus_.publish(settings_.node + " g " + std::to_string(game));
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
        oldest = std::min(oldest, links_[connection].sentPly);
    const auto moves =
        oldest < view->plies ? store_.movesAfter(game, oldest) : std::vector<MoveRecord>{};
    for (Connection* connection : std::vector<Connection*>(here->second)) {
        Link& link = links_[connection];
        if (view->started && !link.startSent) {
            reply(link, Start{game, link.side});
            link.startSent = true;
        }
        for (const MoveRecord& made : moves) {
            if (made.ply > link.sentPly) {
                reply(link, MoveMade{made.ply, made.move});
                link.sentPly = made.ply;
            }
        }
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
            if (links_[connection].side == *to && links_[connection].running)
                connection->send(text);
        }
    }
}

void Hub::tick() {
    const std::int64_t now = clock_();
    store_.renewNode(settings_.node, now + kLeaseTime.count());
    for (GameId game : store_.sweep(now, settings_.graceMs)) changed(game);
    for (auto it = failedTries_.begin(); it != failedTries_.end();) {
        it = now - it->second.first >= 60'000 ? failedTries_.erase(it) : std::next(it);
    }
}

void Hub::shutdown() {
    stopping_ = true;
    const std::int64_t deadline = clock_() + settings_.graceMs;
    for (auto& [connection, link] : links_) {
        if (link.game) {
            store_.releaseSeat(*link.game, link.side, settings_.node, deadline);
            bus_.publish(settings_.node + " g " + std::to_string(*link.game));
        }
        connection->close(false);
    }
    store_.dropNode(settings_.node);
}

void Hub::refreshAll() {
    std::vector<GameId> games;
    for (const auto& entry : seated_) games.push_back(entry.first);
    // One game the store fails on does not keep the others from their news.
    int failed = 0;
    for (GameId game : games) {
        try {
            refresh(game);
        } catch (const std::exception& error) {
            if (failed++ == 0)
                logLine("store error: " + std::string(error.what()));
        }
    }
    if (failed > 1)
        logLine("store error: " + std::to_string(failed) + " games could not be read again");
}

}  // namespace quill::server
