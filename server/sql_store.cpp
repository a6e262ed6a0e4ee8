// SPDX-License-Identifier: MIT
#include "server/sql_store.h"

#include <set>

namespace quill::server {
namespace {

using online::Outcome;
using online::Side;

std::int64_t asInt(const std::optional<std::string>& field) {
    return field ? std::stoll(*field) : 0;
}

Side sideOf(const std::optional<std::string>& field) {
    return online::parseSide(field.value_or("")).value_or(Side::White);
}

std::int64_t connectionOf(const SeatHolder& holder) {
    return static_cast<std::int64_t>(holder.connection);
}

}  // namespace

const char* sqlText(Sql statement, bool postgres) {
    switch (statement) {
        case Sql::CreateGame:
            return "INSERT INTO games (code, seek, waiting, created) VALUES (NULLIF($1, ''), $2, "
                   "1, $3) "
                   "RETURNING id";
        case Sql::AddSeat:
            return "INSERT INTO seats (game, side, token_hash, holder, holder_connection) "
                   "VALUES ($1, $2, $3, $4, $5)";
        case Sql::CloseWaiting:
            return "UPDATE games SET waiting = 0, code = NULL WHERE id = $1";
        case Sql::FindCode:
            return "SELECT g.id, s.side FROM games g JOIN seats s ON s.game = g.id "
                   "WHERE g.code = $1 AND g.waiting = 1 AND g.result IS NULL";
        case Sql::FindSeek:
            return "SELECT g.id, s.side FROM games g JOIN seats s ON s.game = g.id "
                   "WHERE g.seek = 1 AND g.waiting = 1 AND g.result IS NULL AND s.holder IS NOT "
                   "NULL "
                   "ORDER BY g.id LIMIT 1";
        case Sql::SeatOf:
            return "SELECT side FROM seats WHERE game = $1 AND token_hash = $2";
        case Sql::ViewGame:
            // The game, its number of moves and its seats, in one round trip: a row per seat.
            return "SELECT g.waiting, g.result, g.cause, (SELECT COUNT(*) FROM moves m WHERE "
                   "m.game = g.id), "
                   "s.side, s.holder, s.deadline FROM games g LEFT JOIN seats s ON s.game = g.id "
                   "WHERE g.id = $1";
        case Sql::LockGame:
            // The row lock makes moves and endings of one game take turns.
            return postgres ? "SELECT waiting, result, cause FROM games WHERE id = $1 FOR UPDATE"
                            : "SELECT waiting, result, cause FROM games WHERE id = $1";
        case Sql::MovesAfter:
            return "SELECT ply, move FROM moves WHERE game = $1 AND ply > $2 ORDER BY ply";
        case Sql::MoveAt:
            return "SELECT move FROM moves WHERE game = $1 AND ply = $2";
        case Sql::InsertMove:
            return "INSERT INTO moves (game, ply, move, made) VALUES ($1, $2, $3, $4)";
        case Sql::EndGame:
            return "UPDATE games SET result = $2, cause = $3, ended = $4, code = NULL "
                   "WHERE id = $1 AND result IS NULL";
        case Sql::HoldSeat:
            return "UPDATE seats SET holder = $3, holder_connection = $4, deadline = NULL "
                   "WHERE game = $1 AND side = $2";
        case Sql::RetakeSeat:
            return "UPDATE seats SET holder = $3, holder_connection = $4, deadline = NULL "
                   "WHERE game = $1 AND side = $2 "
                   "AND (holder IS NULL OR (holder = $3 AND holder_connection = $4))";
        case Sql::ReleaseSeat:
            return "UPDATE seats SET holder = NULL, holder_connection = NULL, deadline = $5 "
                   "WHERE game = $1 AND side = $2 AND holder = $3 AND holder_connection = $4";
        case Sql::ReleaseLapsedSeat:
            // The lease is read again here: a node that renewed since the
            // lapsed seats were listed keeps them.
            return "UPDATE seats SET holder = NULL, holder_connection = NULL, deadline = $4 "
                   "WHERE game = $1 AND side = $2 AND holder = $3 AND NOT EXISTS "
                   "(SELECT 1 FROM nodes n WHERE n.id = $3 AND n.lease_until >= $5)";
        case Sql::NodeLease:
            return "SELECT lease_until FROM nodes WHERE id = $1";
        case Sql::RenewNode:
            return "INSERT INTO nodes (id, lease_until) VALUES ($1, $2) "
                   "ON CONFLICT (id) DO UPDATE SET lease_until = excluded.lease_until";
        case Sql::DropNode:
            return "DELETE FROM nodes WHERE id = $1";
        case Sql::DatabaseClock:
            return postgres ? "SELECT CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)"
                            : "SELECT CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";
        case Sql::LapsedSeats:
            return "SELECT s.game, s.side, s.holder, n.lease_until FROM seats s "
                   "JOIN games g ON g.id = s.game LEFT JOIN nodes n ON n.id = s.holder "
                   "WHERE g.result IS NULL AND s.holder IS NOT NULL "
                   "AND (n.id IS NULL OR n.lease_until < $1)";
        case Sql::ExpiredSeats:
            return "SELECT s.game, s.side, g.waiting FROM seats s JOIN games g ON g.id = s.game "
                   "WHERE g.result IS NULL AND s.holder IS NULL AND s.deadline < $1 "
                   "ORDER BY s.deadline";
        case Sql::EndAbandoned:
            // Ends the game only if the seat is still unheld and past its
            // deadline as the game is ended: a resume just now keeps it going.
            // On PostgreSQL the seat's row is locked to read it, so a hold
            // being committed is waited for and seen.
            return postgres ? "UPDATE games SET result = $2, cause = 'abandoned', ended = $4, "
                              "code = NULL WHERE id = $1 AND result IS NULL AND EXISTS (SELECT 1 "
                              "FROM seats s WHERE s.game = $1 AND s.side = $3 AND s.holder IS "
                              "NULL AND s.deadline < $4 FOR UPDATE)"
                            : "UPDATE games SET result = $2, cause = 'abandoned', ended = $4, "
                              "code = NULL WHERE id = $1 AND result IS NULL AND EXISTS (SELECT 1 "
                              "FROM seats s WHERE s.game = $1 AND s.side = $3 AND s.holder IS "
                              "NULL AND s.deadline < $4)";
        case Sql::ForgetSeats:
            return "DELETE FROM seats WHERE game IN (SELECT id FROM games "
                   "WHERE waiting = 1 AND result IS NOT NULL AND ended < $1)";
        case Sql::ForgetGames:
            return "DELETE FROM games WHERE waiting = 1 AND result IS NOT NULL AND ended < $1";
        case Sql::Count:
            break;
    }
    return "";
}

std::vector<std::string> schemaSteps(int version, bool postgres) {
    if (version == 2) {
        return {
            // Which connection of the holding node has the seat.
            "ALTER TABLE seats ADD COLUMN holder_connection BIGINT",
            // Games that ended unstarted, found by the sweep that forgets them.
            "CREATE INDEX games_unstarted_ended ON games (ended) WHERE waiting = 1",
        };
    }
    if (version != 1)
        return {};
    const std::string key =
        postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    return {
        "CREATE TABLE games ("
        " id " +
            key +
            ","
            " code TEXT UNIQUE,"
            " seek INTEGER NOT NULL,"
            " waiting INTEGER NOT NULL,"
            " created BIGINT NOT NULL,"
            " result TEXT CHECK (result IN ('white', 'black', 'drawn', 'none')),"
            " cause TEXT CHECK (cause IN ('win', 'left', 'abandoned', 'drawn')),"
            " ended BIGINT)",
        "CREATE TABLE seats ("
        " game BIGINT NOT NULL REFERENCES games (id),"
        " side TEXT NOT NULL CHECK (side IN ('white', 'black')),"
        " token_hash TEXT NOT NULL,"
        " holder TEXT,"
        " deadline BIGINT,"
        " PRIMARY KEY (game, side))",
        "CREATE TABLE moves ("
        " game BIGINT NOT NULL REFERENCES games (id),"
        " ply INTEGER NOT NULL CHECK (ply >= 1),"
        " move TEXT NOT NULL,"
        " made BIGINT NOT NULL,"
        " PRIMARY KEY (game, ply))",
        "CREATE TABLE nodes (id TEXT PRIMARY KEY, lease_until BIGINT NOT NULL)",
        "CREATE INDEX seats_by_holder ON seats (holder)",
        "CREATE INDEX seats_by_deadline ON seats (deadline)",
        "CREATE INDEX games_waiting ON games (waiting, seek)",
    };
}

GameId SqlStore::createGame(Side creator, const std::optional<std::string>& code, bool seek,
                            const std::string& tokenHash, const SeatHolder& holder,
                            std::int64_t now) {
    GameId id = 0;
    transaction([&] {
        const auto made =
            run(Sql::CreateGame, {code.value_or(""), std::int64_t{seek ? 1 : 0}, now});
        id = asInt(made.rows.at(0).at(0));
        run(Sql::AddSeat, {id, std::string(online::sideName(creator)), tokenHash, holder.node,
                           connectionOf(holder)});
    });
    return id;
}

std::optional<SeatGrant> SqlStore::takeFreeSeat(Sql find, const std::vector<SqlParam>& findParams,
                                                const std::string& tokenHash,
                                                const SeatHolder& holder) {
    std::optional<SeatGrant> grant;
    try {
        transaction([&] {
            const auto found = run(find, findParams);
            if (found.rows.empty())
                return;
            const GameId id = asInt(found.rows[0][0]);
            const Side side = online::otherSide(sideOf(found.rows[0][1]));
            run(Sql::AddSeat, {id, std::string(online::sideName(side)), tokenHash, holder.node,
                               connectionOf(holder)});
            run(Sql::CloseWaiting, {id});
            grant = SeatGrant{id, side, true};
        });
    } catch (const UniqueViolation&) {
        return std::nullopt;  // another player took the seat first
    }
    return grant;
}

std::optional<SeatGrant> SqlStore::joinByCode(const std::string& code, const std::string& tokenHash,
                                              const SeatHolder& holder, std::int64_t) {
    return takeFreeSeat(Sql::FindCode, {code}, tokenHash, holder);
}

std::optional<SeatGrant> SqlStore::joinSeek(const std::string& tokenHash, const SeatHolder& holder,
                                            std::int64_t) {
    // A lost race for one seek tries the next; a few tries, then wait as a seek of one's own.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto grant = takeFreeSeat(Sql::FindSeek, {}, tokenHash, holder))
            return grant;
        if (run(Sql::FindSeek, {}).rows.empty())
            break;
    }
    return std::nullopt;
}

std::optional<Side> SqlStore::seatOf(GameId game, const std::string& tokenHash) {
    const auto found = run(Sql::SeatOf, {game, tokenHash});
    if (found.rows.empty())
        return std::nullopt;
    return sideOf(found.rows[0][0]);
}

std::optional<GameView> SqlStore::game(GameId id) {
    const auto rows = run(Sql::ViewGame, {id}).rows;
    if (rows.empty())
        return std::nullopt;
    GameView view;
    view.id = id;
    const auto& first = rows[0];
    view.started = asInt(first[0]) == 0;
    if (first[1]) {
        view.ended =
            Outcome{online::parseResult(*first[1]).value_or(online::Result::None),
                    online::parseCause(first[2].value_or("")).value_or(online::EndCause::Left)};
    }
    view.plies = static_cast<int>(asInt(first[3]));
    for (const auto& row : rows) {
        if (!row[4])
            continue;
        SeatInfo& info = sideOf(row[4]) == Side::White ? view.white : view.black;
        info.taken = true;
        info.held = row[5].has_value();
        if (row[6])
            info.deadline = asInt(row[6]);
    }
    return view;
}

std::vector<MoveRecord> SqlStore::movesAfter(GameId game, int ply) {
    std::vector<MoveRecord> moves;
    for (const auto& row : run(Sql::MovesAfter, {game, std::int64_t{ply}}).rows) {
        moves.push_back({static_cast<int>(asInt(row[0])), row[1].value_or("")});
    }
    return moves;
}

Judgement SqlStore::submitMove(GameId game, Side side, int ply, const std::string& move,
                               std::int64_t now) {
    Judgement judgement;
    try {
        transaction([&] {
            const auto games = run(Sql::LockGame, {game});
            if (games.rows.empty()) {
                judgement = {MoveVerdict::GameOver, {}};
                return;
            }
            GameFacts facts;
            facts.started = asInt(games.rows[0][0]) == 0;
            if (games.rows[0][1])
                facts.ended = Outcome{};
            for (const auto& row : run(Sql::MovesAfter, {game, std::int64_t{0}}).rows) {
                facts.moves.push_back(row[1].value_or(""));
            }
            judgement = judgeMove(facts, side, ply, move);
            if (judgement.verdict != MoveVerdict::Made)
                return;
            run(Sql::InsertMove, {game, std::int64_t{ply}, move, now});
            if (judgement.ends)
                endRunningGame(game, *judgement.ends, now);
        });
    } catch (const UniqueViolation&) {
        // Another submission of this ply was recorded first: a repeat, or a lost race.
        const auto standing = run(Sql::MoveAt, {game, std::int64_t{ply}});
        const bool same = !standing.rows.empty() && standing.rows[0][0] == move;
        judgement = {same ? MoveVerdict::AlreadyMade : MoveVerdict::PlyTaken, {}};
    }
    return judgement;
}

bool SqlStore::endRunningGame(GameId game, const Outcome& outcome, std::int64_t now) {
    return run(Sql::EndGame, {game, std::string(online::resultName(outcome.result)),
                              std::string(online::causeName(outcome.cause)), now})
               .changed > 0;
}

bool SqlStore::endGame(GameId game, const Outcome& outcome, std::int64_t now) {
    bool ended = false;
    transaction([&] {
        run(Sql::LockGame, {game});
        ended = endRunningGame(game, outcome, now);
    });
    return ended;
}

void SqlStore::holdSeat(GameId game, Side side, const SeatHolder& holder) {
    run(Sql::HoldSeat,
        {game, std::string(online::sideName(side)), holder.node, connectionOf(holder)});
}

bool SqlStore::retakeSeat(GameId game, Side side, const SeatHolder& holder) {
    return run(Sql::RetakeSeat,
               {game, std::string(online::sideName(side)), holder.node, connectionOf(holder)})
               .changed > 0;
}

void SqlStore::releaseSeat(GameId game, Side side, const SeatHolder& holder,
                           std::int64_t deadline) {
    run(Sql::ReleaseSeat,
        {game, std::string(online::sideName(side)), holder.node, connectionOf(holder), deadline});
}

bool SqlStore::renewNode(const std::string& node, std::int64_t leaseUntil, std::int64_t now) {
    // Only this node writes its own row, so reading it first races with nobody.
    const auto before = run(Sql::NodeLease, {node});
    run(Sql::RenewNode, {node, leaseUntil});
    return before.rows.empty() || asInt(before.rows[0][0]) < now;
}

void SqlStore::dropNode(const std::string& node) {
    run(Sql::DropNode, {node});
}

std::vector<GameId> SqlStore::sweep(std::int64_t now, std::int64_t graceMs) {
    std::set<GameId> changed;
    // Seats of nodes that stopped renewing their lease: gone since the lease ran out.
    for (const auto& row : run(Sql::LapsedSeats, {now}).rows) {
        const GameId game = asInt(row[0]);
        const std::int64_t since = row[3] ? asInt(row[3]) : now;
        if (run(Sql::ReleaseLapsedSeat,
                {game, row[1].value_or(""), row[2].value_or(""), since + graceMs, now})
                .changed > 0) {
            changed.insert(game);
        }
    }
    // Seats whose grace has passed: the game is abandoned by that side.
    for (const auto& row : run(Sql::ExpiredSeats, {now}).rows) {
        const GameId game = asInt(row[0]);
        const bool started = asInt(row[2]) == 0;
        const online::Result result = !started                        ? online::Result::None
                                      : sideOf(row[1]) == Side::White ? online::Result::Black
                                                                      : online::Result::White;
        if (run(Sql::EndAbandoned,
                {game, std::string(online::resultName(result)), row[1].value_or(""), now})
                .changed > 0) {
            changed.insert(game);
        }
    }
    return {changed.begin(), changed.end()};
}

std::int64_t SqlStore::forgetUnstartedGames(std::int64_t endedBefore) {
    std::int64_t forgotten = 0;
    transaction([&] {
        run(Sql::ForgetSeats, {endedBefore});
        forgotten = run(Sql::ForgetGames, {endedBefore}).changed;
    });
    return forgotten;
}

}  // namespace quill::server
