// SPDX-License-Identifier: MIT
#include "server/sql_store.h"

#include <set>

#include "server/limits.h"

namespace quill::server {
namespace {

using online::Outcome;
using online::Side;

// Carries out the store's operations on games, seats, moves and node leases through two calls a
// database supplies: run for one statement, transaction for several that must stand or fall
// together. Operations that depend on a game's state lock its row, read it, decide and write
// within one transaction; races for a seat or a ply are also settled by the primary keys, reported
// as UniqueViolation. Statements and schema steps are shared by SQLite and PostgreSQL, with a flag
// for the few that differ. Results arrive as optional text read by column position, and a null
// number reads as 0.
std::int64_t asInt(const std::optional<std::string>& field) {
    return field ? std::stoll(*field) : 0;
}

// A null or unreadable side reads as White, so callers for whom absence matters test the field for
// null first.
Side sideOf(const std::optional<std::string>& field) {
    return online::parseSide(field.value_or("")).value_or(Side::White);
}

// Compares with the names the audiences are written under; a null equals none of them and ends as
// Private.
Audience audienceOf(const std::optional<std::string>& field) {
    for (Audience audience : {Audience::Listed, Audience::Watchable, Audience::Private}) {
        if (field == audienceName(audience))
            return audience;
    }
    return Audience::Private;  // never seen: nobody but the players, to be safe
}

// Statement parameters are 64-bit integers or strings, so the connection's number is converted
// here.
std::int64_t connectionOf(const SeatHolder& holder) {
    return static_cast<std::int64_t>(holder.connection);
}

}  // namespace

// The numbered parameters must match the order of the list each caller gives to run, and the
// columns the positions it reads. The PostgreSQL store prepares every statement below Count on
// each new connection, so a new enumerator needs its case here.
const char* sqlText(Sql statement, bool postgres) {
    switch (statement) {
        case Sql::CreateGame:
            // An empty code is stored as NULL, because the column is unique: many games may have
            // no code, but only one could have an empty one. $4 fills the control's base and both
            // clocks, $6 both lag quotas.
            return "INSERT INTO games (code, seek, waiting, created, control_base, "
                   "control_increment, white_left, black_left, white_quota, black_quota, "
                   "audience) VALUES (NULLIF($1, ''), $2, 1, $3, $4, $5, $4, $4, $6, $6, $7) "
                   "RETURNING id";
        case Sql::AddSeat:
            // The primary key (game, side) refuses a second player for the same side; the joins
            // rely on that to settle a race.
            return "INSERT INTO seats (game, side, token_hash, holder, holder_connection) "
                   "VALUES ($1, $2, $3, $4, $5)";
        // Clearing the code also frees it for another game, the column being unique.
        case Sql::CloseWaiting:
            // The game starts: White is told to move, and has its first move's time.
            return "UPDATE games SET waiting = 0, code = NULL, turn_since = $2, flag_at = $3 "
                   "WHERE id = $1";
        case Sql::FindCode:
            // A game waiting under a code has its creator's seat alone, so the join gives one row,
            // and its side is the one the joiner does not get.
            return "SELECT g.id, s.side FROM games g JOIN seats s ON s.game = g.id "
                   "WHERE g.code = $1 AND g.waiting = 1 AND g.result IS NULL";
        case Sql::FindSeek:
            // A seek counts only while its creator's seat is held, so nobody is paired with a
            // player who has left. The lowest id comes first: the oldest seek is served before
            // newer ones.
            return "SELECT g.id, s.side FROM games g JOIN seats s ON s.game = g.id "
                   "WHERE g.seek = 1 AND g.waiting = 1 AND g.result IS NULL AND s.holder IS NOT "
                   "NULL AND g.control_base = $1 AND g.control_increment = $2 "
                   "ORDER BY g.id LIMIT 1";
        case Sql::SeatOf:
            return "SELECT side FROM seats WHERE game = $1 AND token_hash = $2";
        // The LEFT JOIN keeps a game with no seats yet, such as a rematch just made, as one row
        // with a null side. Readers go by column position, so a new column belongs at the end.
        case Sql::ViewGame:
            // The game, its number of moves and its seats, in one round trip: a row per seat.
            return "SELECT g.waiting, g.result, g.cause, (SELECT COUNT(*) FROM moves m WHERE "
                   "m.game = g.id), "
                   "s.side, s.holder, s.deadline, g.control_base, g.control_increment, "
                   "g.white_left, g.black_left, g.white_quota, g.black_quota, g.turn_since, "
                   "g.draw_offer, g.rematch_offer, g.rematch, g.audience "
                   "FROM games g LEFT JOIN seats s ON s.game = g.id WHERE g.id = $1";
        // Callers read by position: 0 waiting, 1 result, 3 the standing draw offer, 4 and 5 the
        // plies of White's and Black's last offers, 6 the rematch offer, 7 the rematch. Both texts
        // must keep that order.
        case Sql::LockGame:
            // The row lock makes moves and endings of one game take turns.
            return postgres ? "SELECT waiting, result, cause, draw_offer, white_offered, "
                              "black_offered, rematch_offer, rematch FROM games WHERE id = $1 "
                              "FOR UPDATE"
                            : "SELECT waiting, result, cause, draw_offer, white_offered, "
                              "black_offered, rematch_offer, rematch FROM games WHERE id = $1";
        case Sql::MovesAfter:
            // Plies start at 1, so asking for those after 0 gives the whole game.
            return "SELECT ply, move, left_ms FROM moves WHERE game = $1 AND ply > $2 ORDER BY ply";
        case Sql::MoveAt:
            return "SELECT move FROM moves WHERE game = $1 AND ply = $2";
        case Sql::InsertMove:
            // A time left of -1 stands for none and is stored as NULL. The primary key (game, ply)
            // refuses a second move at one ply.
            return "INSERT INTO moves (game, ply, move, made, left_ms) "
                   "VALUES ($1, $2, $3, $4, NULLIF($5, -1))";
        case Sql::EndGame:
            // Changes nothing once a result stands, so the first ending wins and the count of
            // changed rows tells whether it was this one. Clearing flag_at takes the game out of
            // the search for fallen flags.
            return "UPDATE games SET result = $2, cause = $3, ended = $4, code = NULL, "
                   "turn_since = NULL, flag_at = NULL, draw_offer = NULL "
                   "WHERE id = $1 AND result IS NULL";
        case Sql::HoldSeat:
            // Takes the seat whoever holds it, unlike RetakeSeat below.
            return "UPDATE seats SET holder = $3, holder_connection = $4, deadline = NULL "
                   "WHERE game = $1 AND side = $2";
        case Sql::RetakeSeat:
            // Takes the seat only if it is free or already this very connection's, so a newer
            // connection elsewhere is not pushed out.
            return "UPDATE seats SET holder = $3, holder_connection = $4, deadline = NULL "
                   "WHERE game = $1 AND side = $2 "
                   "AND (holder IS NULL OR (holder = $3 AND holder_connection = $4))";
        case Sql::ReleaseSeat:
            // Node and connection must both match: when an old connection closes after a newer one
            // has taken the seat, nothing changes.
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
            // Inserts the node's row the first time and moves its lease afterwards.
            return "INSERT INTO nodes (id, lease_until) VALUES ($1, $2) "
                   "ON CONFLICT (id) DO UPDATE SET lease_until = excluded.lease_until";
        case Sql::DropNode:
            return "DELETE FROM nodes WHERE id = $1";
        case Sql::DatabaseClock:
            // Both give milliseconds since 1970. Julian day 2440587.5 is the start of that year,
            // so 2440588.5 gives 86400000, one day. clock_timestamp() goes on within a
            // transaction, where now() would stand still.
            return postgres ? "SELECT CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)"
                            : "SELECT CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";
        case Sql::LapsedSeats:
            // The LEFT JOIN also finds seats held by a node with no row, one that was dropped;
            // their lease comes back null.
            return "SELECT s.game, s.side, s.holder, n.lease_until FROM seats s "
                   "JOIN games g ON g.id = s.game LEFT JOIN nodes n ON n.id = s.holder "
                   "WHERE g.result IS NULL AND s.holder IS NOT NULL "
                   "AND (n.id IS NULL OR n.lease_until < $1)";
        case Sql::ExpiredSeats:
            // A seat with no deadline is not listed, since a comparison with NULL does not hold.
            // The deadline longest past comes first.
            return "SELECT s.game, s.side, g.waiting FROM seats s JOIN games g ON g.id = s.game "
                   "WHERE g.result IS NULL AND s.holder IS NULL AND s.deadline < $1 "
                   "ORDER BY s.deadline";
        case Sql::EndAbandoned:
            // Ends the game only if the seat is still unheld and past its
            // deadline as the game is ended: a resume just now keeps it going.
            // On PostgreSQL the seat's row is locked to read it, so a hold
            // being committed is waited for and seen.
            return postgres ? "UPDATE games SET result = $2, cause = 'abandoned', ended = $4, "
                              "code = NULL, turn_since = NULL, flag_at = NULL, draw_offer = NULL "
                              "WHERE id = $1 AND result IS NULL AND EXISTS (SELECT 1 "
                              "FROM seats s WHERE s.game = $1 AND s.side = $3 AND s.holder IS "
                              "NULL AND s.deadline < $4 FOR UPDATE)"
                            : "UPDATE games SET result = $2, cause = 'abandoned', ended = $4, "
                              "code = NULL, turn_since = NULL, flag_at = NULL, draw_offer = NULL "
                              "WHERE id = $1 AND result IS NULL AND EXISTS (SELECT 1 "
                              "FROM seats s WHERE s.game = $1 AND s.side = $3 AND s.holder IS "
                              "NULL AND s.deadline < $4)";
        case Sql::ForgetSeats:
            return "DELETE FROM seats WHERE game IN (SELECT id FROM games "
                   "WHERE waiting = 1 AND result IS NOT NULL AND ended < $1)";
        case Sql::ForgetGames:
            return "DELETE FROM games WHERE waiting = 1 AND result IS NOT NULL AND ended < $1";
        // $8 is the side that moved: when White moves, White's own offer stays open for Black to
        // answer, while an offer by Black is cleared, White having moved instead of accepting.
        case Sql::SetClocks:
            // After a move: both clocks, the next side told to move, and a
            // draw offered by the side that just moved lapses no more than
            // it stands; the other side's lapses.
            return "UPDATE games SET white_left = $2, black_left = $3, white_quota = $4, "
                   "black_quota = $5, turn_since = $6, flag_at = $7, "
                   "draw_offer = CASE WHEN draw_offer = $8 THEN draw_offer ELSE NULL END "
                   "WHERE id = $1";
        case Sql::FlaggedGames:
            // Games with no flag set have NULL there and are left out. A flag falling exactly now
            // has not fallen yet, as in flagGame.
            return "SELECT id FROM games WHERE result IS NULL AND flag_at < $1 ORDER BY flag_at";
        case Sql::SetDrawOffer:
            // An empty side clears the standing offer and leaves both recorded plies alone, so a
            // declined offer still counts against its maker's next one.
            return "UPDATE games SET draw_offer = NULLIF($2, ''), "
                   "white_offered = CASE WHEN $2 = 'white' THEN CAST($3 AS BIGINT) "
                   "ELSE white_offered END, "
                   "black_offered = CASE WHEN $2 = 'black' THEN CAST($3 AS BIGINT) "
                   "ELSE black_offered END WHERE id = $1";
        case Sql::SetRematchOffer:
            return "UPDATE games SET rematch_offer = NULLIF($2, '') WHERE id = $1";
        case Sql::SetRematch:
            // Names the new game and clears the request in one statement, so the two are not seen
            // together.
            return "UPDATE games SET rematch = $2, rematch_offer = NULL WHERE id = $1";
        case Sql::SeatCount:
            return "SELECT COUNT(*) FROM seats WHERE game = $1";
        case Sql::ListGames:
            // Seeks waiting for an opponent who is still there, and games
            // under way, newest first; a game between friends is nobody
            // else's business.
            return "SELECT g.id, g.waiting, g.control_base, g.control_increment, "
                   "(SELECT COUNT(*) FROM moves m WHERE m.game = g.id) FROM games g "
                   "WHERE g.result IS NULL AND g.audience = 'listed' AND (g.waiting = 0 OR "
                   "EXISTS (SELECT 1 FROM seats s WHERE s.game = g.id AND s.holder IS NOT NULL)) "
                   "ORDER BY g.id DESC LIMIT $1";
        case Sql::LapseRematchOffer:
            // A player who leaves after the end takes its rematch request along.
            return "UPDATE games SET rematch_offer = NULL "
                   "WHERE id = $1 AND rematch_offer = $2 AND rematch IS NULL";
        case Sql::LockSeats:
            // Read as a rematch is made: a player leaving meanwhile is waited for.
            return postgres ? "SELECT side, holder FROM seats WHERE game = $1 FOR UPDATE"
                            : "SELECT side, holder FROM seats WHERE game = $1";
        case Sql::UnbegunRematches:
            // A rematch is the only game that waits with neither a code nor a seek.
            return "SELECT id FROM games WHERE waiting = 1 AND seek = 0 AND code IS NULL "
                   "AND result IS NULL AND created < $1";
        case Sql::Count:
            break;
    }
    return "";
}

// Gives the statements that lead from the version before to this one, in the order they must run,
// or none for a version it does not know. A new PostgreSQL database runs them from 1 up; one
// already at a version skips the steps to there, so a change to the schema needs a step of its
// own.
std::vector<std::string> schemaSteps(int version, bool postgres) {
    // The new audience column first marks all earlier games as listed; the update after it then
    // moves those that were no seek to watchable.
    if (version == 5) {
        return {
            // A game may end drawn at the longest a game may be. The column
            // is made again with the new check, as for version 3.
            "ALTER TABLE games RENAME COLUMN cause TO old_cause",
            "ALTER TABLE games ADD COLUMN cause TEXT CHECK (cause IN ('win', 'left', "
            "'abandoned', 'drawn', 'time', 'aborted', 'agreed', 'length'))",
            "UPDATE games SET cause = old_cause",
            "ALTER TABLE games DROP COLUMN old_cause",
            // Who may see a game: seeks are listed, games between friends are
            // not. The friends' games of before stay watchable by number, as
            // they were.
            "ALTER TABLE games ADD COLUMN audience TEXT NOT NULL DEFAULT 'listed' "
            "CHECK (audience IN ('listed', 'watchable', 'private'))",
            "UPDATE games SET audience = 'watchable' WHERE seek = 0",
        };
    }
    // The index holds only rows without a result, the same condition ListGames has, and is in the
    // order of id that it sorts by.
    if (version == 4) {
        return {
            // The games not ended, for the list of games: the finished ones
            // are records, and grow for good.
            "CREATE INDEX games_running ON games (id) WHERE result IS NULL",
        };
    }
    if (version == 3) {
        // The defaults are written into the text, since a column's DEFAULT takes no parameter.
        // They give earlier games the default control and full clocks. turn_since stays NULL for a
        // game then under way, so submitMove charges nothing for the first move after the upgrade.
        const std::string base = std::to_string(online::kDefaultControl.base.count());
        const std::string increment = std::to_string(online::kDefaultControl.increment.count());
        const std::string quota = std::to_string(online::kLagQuotaStart.count());
        return {
            // Games end in more ways: on time, aborted, a draw agreed. The
            // column is made again with the new check (a check cannot be
            // changed in place on SQLite).
            "ALTER TABLE games RENAME COLUMN cause TO old_cause",
            "ALTER TABLE games ADD COLUMN cause TEXT CHECK (cause IN ('win', 'left', "
            "'abandoned', 'drawn', 'time', 'aborted', 'agreed'))",
            "UPDATE games SET cause = old_cause",
            "ALTER TABLE games DROP COLUMN old_cause",
            // The time control and the clocks: each side's time left and lag
            // quota, when the side to move was told to move, and when its
            // flag falls (the sweep's index).
            "ALTER TABLE games ADD COLUMN control_base BIGINT NOT NULL DEFAULT " + base,
            "ALTER TABLE games ADD COLUMN control_increment BIGINT NOT NULL DEFAULT " + increment,
            "ALTER TABLE games ADD COLUMN white_left BIGINT NOT NULL DEFAULT " + base,
            "ALTER TABLE games ADD COLUMN black_left BIGINT NOT NULL DEFAULT " + base,
            "ALTER TABLE games ADD COLUMN white_quota BIGINT NOT NULL DEFAULT " + quota,
            "ALTER TABLE games ADD COLUMN black_quota BIGINT NOT NULL DEFAULT " + quota,
            "ALTER TABLE games ADD COLUMN turn_since BIGINT",
            "ALTER TABLE games ADD COLUMN flag_at BIGINT",
            "CREATE INDEX games_flag_at ON games (flag_at)",
            // Offers: a standing draw offer and the ply of each side's last
            // one; after the end, a rematch asked for and the game it made.
            "ALTER TABLE games ADD COLUMN draw_offer TEXT CHECK (draw_offer IN ('white', 'black'))",
            "ALTER TABLE games ADD COLUMN white_offered BIGINT",
            "ALTER TABLE games ADD COLUMN black_offered BIGINT",
            "ALTER TABLE games ADD COLUMN rematch_offer TEXT CHECK (rematch_offer IN ('white', "
            "'black'))",
            "ALTER TABLE games ADD COLUMN rematch BIGINT",
            // Each move's time left for its mover, for the records.
            "ALTER TABLE moves ADD COLUMN left_ms BIGINT",
        };
    }
    // Seats held before this step have NULL as their connection. That equals no connection number,
    // so ReleaseSeat does not match them until they are held anew.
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
    // Neither form gives the number of a deleted game out again, so an old number cannot come to
    // mean another game after unstarted ones are forgotten.
    const std::string key =
        postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    // The keys do work at run time: the unique code and the pairs (game, side) and (game, ply)
    // raise the UniqueViolation that the joins and submitMove turn into answers. The games table
    // comes first because the others refer to it.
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

// Writes the game and its creator's seat in one transaction, so no one finds a waiting game
// without a player. A code already in use is not handled here: the UniqueViolation goes on to the
// caller.
GameId SqlStore::createGame(Side creator, const std::optional<std::string>& code, Audience audience,
                            const online::TimeControl& control, const std::string& tokenHash,
                            const SeatHolder& holder, std::int64_t now) {
    GameId id = 0;
    // A listed game is a seek; the other audiences are for games joined by code.
    const bool seek = audience == Audience::Listed;
    transaction([&] {
        const auto made = run(
            Sql::CreateGame, {code.value_or(""), std::int64_t{seek ? 1 : 0}, now,
                              control.base.count(), control.increment.count(),
                              online::kLagQuotaStart.count(), std::string(audienceName(audience))});
        id = asInt(made.rows.at(0).at(0));
        run(Sql::AddSeat, {id, std::string(online::sideName(creator)), tokenHash, holder.node,
                           connectionOf(holder)});
    });
    return id;
}

// Finds a waiting game with the given statement, seats the player on the free side and starts the
// game. Two players may find the same game at once; the seat's primary key lets one of them in,
// and the other gets nothing, the same answer as when no game was found.
std::optional<SeatGrant> SqlStore::takeFreeSeat(Sql find, const std::vector<SqlParam>& findParams,
                                                const std::string& tokenHash,
                                                const SeatHolder& holder, std::int64_t now) {
    std::optional<SeatGrant> grant;
    // The catch stands outside the transaction, so the loser's work has been rolled back as a
    // whole by the time it answers.
    try {
        transaction([&] {
            const auto found = run(find, findParams);
            if (found.rows.empty())
                return;
            const GameId id = asInt(found.rows[0][0]);
            const Side side = online::otherSide(sideOf(found.rows[0][1]));
            run(Sql::AddSeat, {id, std::string(online::sideName(side)), tokenHash, holder.node,
                               connectionOf(holder)});
            // White's first move has kFirstMoveMs from the join, apart from the time on its clock.
            run(Sql::CloseWaiting, {id, now, now + kFirstMoveMs});
            grant = SeatGrant{id, side, true};
        });
    } catch (const UniqueViolation&) {
        return std::nullopt;  // another player took the seat first
    }
    return grant;
}

// Nothing comes back for an unknown code, a used one or a race lost; the caller cannot tell them
// apart.
std::optional<SeatGrant> SqlStore::joinByCode(const std::string& code, const std::string& tokenHash,
                                              const SeatHolder& holder, std::int64_t now) {
    return takeFreeSeat(Sql::FindCode, {code}, tokenHash, holder, now);
}

std::optional<SeatGrant> SqlStore::joinSeek(const online::TimeControl& control,
                                            const std::string& tokenHash, const SeatHolder& holder,
                                            std::int64_t now) {
    // Base and increment must both be equal: a seek with another increment is not offered.
    const std::vector<SqlParam> onControl{control.base.count(), control.increment.count()};
    // A lost race for one seek tries the next; a few tries, then wait as a seek of one's own.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto grant = takeFreeSeat(Sql::FindSeek, onControl, tokenHash, holder, now))
            return grant;
        // takeFreeSeat answers the same for no seek and for a lost race, so this looks again: no
        // row means there is nothing left to try for. A seek that was just taken no longer waits,
        // so the next attempt finds a different one.
        if (run(Sql::FindSeek, onControl).rows.empty())
            break;
    }
    return std::nullopt;
}

// Takes the token's hash and not the token, and looks within this one game.
std::optional<Side> SqlStore::seatOf(GameId game, const std::string& tokenHash) {
    const auto found = run(Sql::SeatOf, {game, tokenHash});
    if (found.rows.empty())
        return std::nullopt;
    return sideOf(found.rows[0][0]);
}

// Builds the view from one row per seat. The game's own columns repeat in each, so they are read
// from the first row and only the seat's columns from all.
std::optional<GameView> SqlStore::game(GameId id) {
    const auto rows = run(Sql::ViewGame, {id}).rows;
    if (rows.empty())
        return std::nullopt;
    GameView view;
    view.id = id;
    const auto& first = rows[0];
    view.started = asInt(first[0]) == 0;
    if (first[1]) {
        // Text that does not parse falls back to no result and to leaving, so the game still shows
        // as ended.
        view.ended =
            Outcome{online::parseResult(*first[1]).value_or(online::Result::None),
                    online::parseCause(first[2].value_or("")).value_or(online::EndCause::Left)};
    }
    view.plies = static_cast<int>(asInt(first[3]));
    view.control = {online::Millis(asInt(first[7])), online::Millis(asInt(first[8]))};
    // The columns go by kind, not by side: 9 and 10 are White's and Black's time left, 11 and 12
    // their quotas.
    view.whiteClock = {online::Millis(asInt(first[9])), online::Millis(asInt(first[11]))};
    view.blackClock = {online::Millis(asInt(first[10])), online::Millis(asInt(first[12]))};
    if (first[13])
        view.turnSince = asInt(first[13]);
    if (first[14])
        view.drawOffer = sideOf(first[14]);
    if (first[15])
        view.rematchOffer = sideOf(first[15]);
    if (first[16])
        view.rematch = asInt(first[16]);
    view.audience = audienceOf(first[17]);
    for (const auto& row : rows) {
        // A null side is the single row of a game without seats; both sides then stay untaken.
        if (!row[4])
            continue;
        SeatInfo& info = sideOf(row[4]) == Side::White ? view.white : view.black;
        info.taken = true;
        // A holder means a player is connected through some node. A seat released keeps its row,
        // taken but not held, with the deadline for coming back.
        info.held = row[5].has_value();
        info.holder = row[5].value_or("");
        if (row[6])
            info.deadline = asInt(row[6]);
    }
    return view;
}

// leftMs stays empty for moves recorded without a time, such as each side's first.
std::vector<MoveRecord> SqlStore::movesAfter(GameId game, int ply) {
    std::vector<MoveRecord> moves;
    for (const auto& row : run(Sql::MovesAfter, {game, std::int64_t{ply}}).rows) {
        MoveRecord record{static_cast<int>(asInt(row[0])), row[1].value_or(""), std::nullopt};
        if (row[2])
            record.leftMs = asInt(row[2]);
        moves.push_back(record);
    }
    return moves;
}

// `most` is the statement's limit, and the newest games come first, so the oldest are the ones cut
// off.
std::vector<ListedGame> SqlStore::listedGames(int most) {
    std::vector<ListedGame> games;
    for (const auto& row : run(Sql::ListGames, {std::int64_t{most}}).rows) {
        ListedGame listed;
        listed.id = asInt(row[0]);
        listed.started = asInt(row[1]) == 0;
        listed.control = {online::Millis(asInt(row[2])), online::Millis(asInt(row[3]))};
        listed.plies = static_cast<int>(asInt(row[4]));
        games.push_back(listed);
    }
    return games;
}

// Judges a move, charges the mover's clock and records both in one transaction under the game's
// lock. The verdict may end the game: by the move itself, or on time, in which case the move is
// not recorded. Three times matter: when the turn began, when the move arrived and when it is
// recorded.
Judgement SqlStore::submitMove(GameId game, Side side, int ply, const std::string& move,
                               std::int64_t lagMs, const MoveTimes& times) {
    const std::int64_t arrived = times.arrived;
    Judgement judgement;
    try {
        transaction([&] {
            // Locked before the moves are read, so on PostgreSQL a move or an ending sent at the
            // same moment waits until this one is committed.
            const auto games = run(Sql::LockGame, {game});
            if (games.rows.empty()) {
                judgement = {MoveVerdict::GameOver, {}};
                return;
            }
            GameFacts facts;
            facts.started = asInt(games.rows[0][0]) == 0;
            // The judge asks only whether the game has ended, so an empty outcome is enough.
            if (games.rows[0][1])
                facts.ended = Outcome{};
            for (const auto& row : run(Sql::MovesAfter, {game, std::int64_t{0}}).rows) {
                facts.moves.push_back(row[1].value_or(""));
            }
            judgement = judgeMove(facts, side, ply, move);
            if (judgement.verdict != MoveVerdict::Made)
                return;
            // The clock, up to the move's arrival: each side's first move is
            // free, within its own time.
            GameView view = *this->game(game);
            // Stays empty for plies 1 and 2, which take nothing off the clock, and is then stored
            // as no time.
            std::optional<std::int64_t> left;
            // A first move that arrives exactly at the flag's time still counts. The test uses the
            // arrival, so waiting for the lock cannot make a move late.
            if (ply <= 2 && view.flagAt() && arrived > *view.flagAt()) {
                judgement = {MoveVerdict::OutOfTime, view.flagOutcome()};
                // Leaving the body normally commits, so the loss on time is kept although the move
                // is refused.
                endRunningGame(game, *judgement.ends, times.recorded());
                return;
            }
            if (ply > 2 && view.turnSince) {
                // A reference into the view: whatever chargeMove changes in it is what SetClocks
                // writes below.
                online::SideClock& clock = side == Side::White ? view.whiteClock : view.blackClock;
                // The time used runs to the move's arrival: a turn begun at 10000 with the move in
                // at 14000 gives 4000 ms, and the lag is handed over beside it, not taken off
                // here.
                const online::MoveCharge charge = online::chargeMove(
                    view.control, clock, online::Millis(arrived - *view.turnSince),
                    online::Millis(lagMs));
                if (charge.flagged) {
                    judgement = {MoveVerdict::OutOfTime, view.flagOutcome()};
                    endRunningGame(game, *judgement.ends, times.recorded());
                    return;
                }
                left = clock.left.count();
            }
            run(Sql::InsertMove, {game, std::int64_t{ply}, move, arrived, left.value_or(-1)});
            // The next side's time runs from here, the move about to be committed.
            const std::int64_t recorded = times.recorded();
            // An ended game must not reach SetClocks, which would give it a turn and a flag again
            // after the ending had cleared them.
            if (judgement.ends) {
                endRunningGame(game, *judgement.ends, recorded);
                return;
            }
            // The view must describe the game after the move before flagAt is asked, since the
            // flag wanted is that of the side now to move.
            view.plies = ply;
            view.turnSince = recorded;
            const std::int64_t flagAt = *view.flagAt();
            // The last value is the side that just moved; it decides which draw offer stays
            // standing.
            run(Sql::SetClocks, {game, view.whiteClock.left.count(), view.blackClock.left.count(),
                                 view.whiteClock.lagQuota.count(), view.blackClock.lagQuota.count(),
                                 recorded, flagAt, std::string(online::sideName(side))});
        });
    } catch (const UniqueViolation&) {
        // Another submission of this ply was recorded first: a repeat, or a lost race.
        const auto standing = run(Sql::MoveAt, {game, std::int64_t{ply}});
        // Read after the failed transaction was undone. The same text means the client's own move
        // got through before; anything else took the ply.
        const bool same = !standing.rows.empty() && standing.rows[0][0] == move;
        judgement = {same ? MoveVerdict::AlreadyMade : MoveVerdict::PlyTaken, {}};
    }
    return judgement;
}

// Offers a draw, or agrees to one when the other side's offer already stands, so two players
// offering in turn draw the game. Under the lock the second of two offers sees the first.
OfferVerdict SqlStore::offerDraw(GameId game, Side side, std::int64_t now) {
    OfferVerdict verdict = OfferVerdict::GameOver;
    transaction([&] {
        const auto games = run(Sql::LockGame, {game});
        if (games.rows.empty() || games.rows[0][1] || asInt(games.rows[0][0]) != 0)
            return;  // over, gone, or not begun: there is nothing to draw
        const auto& row = games.rows[0];
        const std::optional<Side> standing =
            row[3] ? std::optional<Side>(sideOf(row[3])) : std::nullopt;
        // An empty optional equals neither side, so with no offer standing both this test and the
        // next one fail.
        if (standing == online::otherSide(side)) {
            endRunningGame(game, {online::Result::Drawn, online::EndCause::Agreed}, now);
            verdict = OfferVerdict::Accepted;
            return;
        }
        // A repeated offer succeeds without writing, so the ply of the offer does not move and the
        // wait for a next one gets no longer.
        if (standing == side) {
            verdict = OfferVerdict::Offered;
            return;
        }
        // The count of moves is column 3 of ViewGame; LockGame does not give it.
        const int plies = static_cast<int>(asInt(run(Sql::ViewGame, {game}).rows.at(0)[3]));
        const auto& last = side == Side::White ? row[4] : row[5];
        // Two plies must pass between one side's offers, a move by each. After an offer at ply 10,
        // one at 11 is too soon and one at 12 is taken.
        if (last && plies < asInt(last) + 2) {
            verdict = OfferVerdict::TooSoon;
            return;
        }
        run(Sql::SetDrawOffer, {game, std::string(online::sideName(side)), std::int64_t{plies}});
        verdict = OfferVerdict::Offered;
    });
    return verdict;
}

// Only the other side's offer can be declined; with one's own or none standing, the answer is
// NoOffer.
OfferVerdict SqlStore::declineDraw(GameId game, Side side) {
    OfferVerdict verdict = OfferVerdict::NoOffer;
    transaction([&] {
        const auto games = run(Sql::LockGame, {game});
        if (games.rows.empty() || games.rows[0][1]) {
            verdict = OfferVerdict::GameOver;
            return;
        }
        const auto& standing = games.rows[0][3];
        if (!standing || sideOf(standing) != online::otherSide(side))
            return;
        // The empty side clears the offer, and the 0 is then written nowhere.
        run(Sql::SetDrawOffer, {game, std::string(), std::int64_t{0}});
        verdict = OfferVerdict::Declined;
    });
    return verdict;
}

// Asks for a rematch of an ended game, or makes it when the other side has asked already. The new
// game gets no seats here: each player takes one with takeRematchSeat.
OfferVerdict SqlStore::offerRematch(GameId game, Side side, std::int64_t now) {
    OfferVerdict verdict = OfferVerdict::GameOn;
    transaction([&] {
        const auto games = run(Sql::LockGame, {game});
        if (games.rows.empty() || !games.rows[0][1])
            return;
        const auto& row = games.rows[0];
        // A game has one rematch: asking again after it was made is answered as accepted and
        // creates no second game.
        if (row[7]) {
            verdict = OfferVerdict::Accepted;  // made already
            return;
        }
        const std::optional<Side> standing =
            row[6] ? std::optional<Side>(sideOf(row[6])) : std::nullopt;
        if (standing == side) {
            verdict = OfferVerdict::Offered;
            return;
        }
        // A rematch needs the other player there: one who left takes its
        // request along, and cannot be asked.
        bool otherHere = false;
        // The other seat must have a holder; a seat without one, or no such seat at all, leaves
        // the player counted as gone.
        for (const auto& seat : run(Sql::LockSeats, {game}).rows) {
            if (sideOf(seat[0]) == online::otherSide(side))
                otherHere = seat[1].has_value();
        }
        if (!otherHere) {
            // The request standing here is the absent player's, this side's own having returned
            // above. It is withdrawn so that nobody can accept it later.
            if (standing)
                run(Sql::SetRematchOffer, {game, std::string()});
            verdict = OfferVerdict::OpponentGone;
            return;
        }
        if (!standing) {
            run(Sql::SetRematchOffer, {game, std::string(online::sideName(side))});
            verdict = OfferVerdict::Offered;
            return;
        }
        // The standing request is the other side's, so both have asked. The new game takes over
        // control and audience, but has neither code nor seek, so no stranger can join it and
        // UnbegunRematches can tell it apart.
        const GameView view = *this->game(game);
        const auto made =
            run(Sql::CreateGame, {std::string(), std::int64_t{0}, now, view.control.base.count(),
                                  view.control.increment.count(), online::kLagQuotaStart.count(),
                                  std::string(audienceName(view.audience))});
        // In the same transaction as the new game, so no rematch exists that its first game does
        // not name.
        run(Sql::SetRematch, {game, asInt(made.rows.at(0).at(0))});
        verdict = OfferVerdict::Accepted;
    });
    return verdict;
}

OfferVerdict SqlStore::declineRematch(GameId game, Side side) {
    OfferVerdict verdict = OfferVerdict::NoOffer;
    transaction([&] {
        const auto games = run(Sql::LockGame, {game});
        if (games.rows.empty() || !games.rows[0][1]) {
            verdict = OfferVerdict::GameOn;
            return;
        }
        const auto& standing = games.rows[0][6];
        // Once the rematch is made there is nothing left to decline, and a player cannot decline a
        // request of their own.
        if (!standing || sideOf(standing) != online::otherSide(side) || games.rows[0][7])
            return;
        run(Sql::SetRematchOffer, {game, std::string()});
        verdict = OfferVerdict::Declined;
    });
    return verdict;
}

// Seats one player of a rematch on the side given, and starts the game when both are there. A side
// already taken gives nothing, as does a game gone or ended.
std::optional<SeatGrant> SqlStore::takeRematchSeat(GameId game, Side side,
                                                   const std::string& tokenHash,
                                                   const SeatHolder& holder, std::int64_t now) {
    std::optional<SeatGrant> grant;
    try {
        transaction([&] {
            // The lock makes the two arrivals take turns on PostgreSQL. Without it each could
            // count its own seat alone, and the game would not start.
            const auto games = run(Sql::LockGame, {game});
            if (games.rows.empty() || games.rows[0][1])
                return;  // gone, or ended before both came
            run(Sql::AddSeat, {game, std::string(online::sideName(side)), tokenHash, holder.node,
                               connectionOf(holder)});
            // Counted after the player's own seat is added: 1 for the first to come, who waits,
            // and 2 for the second, who starts White's time.
            const bool second = asInt(run(Sql::SeatCount, {game}).rows.at(0).at(0)) == 2;
            if (second)
                run(Sql::CloseWaiting, {game, now, now + kFirstMoveMs});
            grant = SeatGrant{game, side, second};
        });
    } catch (const UniqueViolation&) {
        return std::nullopt;  // the seat was taken already
    }
    return grant;
}

// Ends a game whose side to move has run out of time. `flagger` is the node that asks, or nothing
// when the sweep does. True means this call ended the game.
bool SqlStore::flagGame(GameId game, std::int64_t now, const std::optional<std::string>& flagger) {
    bool flagged = false;
    transaction([&] {
        // The view is read after the lock, so a move committed just before has already set a new
        // flag, and the check below sees it.
        run(Sql::LockGame, {game});
        const std::optional<GameView> view = this->game(game);
        if (!view || view->ended || !view->flagAt() || *view->flagAt() >= now)
            return;
        // Only the node with the mover's connection knows whether a move of
        // theirs is on its way, one that came in time.
        const SeatInfo& mover = view->seat(view->toMove());
        // An empty flagger differs from every holder, so the sweep can flag only a side whose seat
        // nobody holds; otherwise the asking node must be the holder.
        if (mover.held && mover.holder != flagger)
            return;
        flagged = endRunningGame(game, view->flagOutcome(), now);
    });
    return flagged;
}

// False when the game had a result already or does not exist. It takes no lock itself: callers
// lock the game first, within their transaction.
bool SqlStore::endRunningGame(GameId game, const Outcome& outcome, std::int64_t now) {
    return run(Sql::EndGame, {game, std::string(online::resultName(outcome.result)),
                              std::string(online::causeName(outcome.cause)), now})
               .changed > 0;
}

// For endings decided outside this class as well as by the sweep; the result tells whether this
// call ended the game, so one ending is not reported twice.
bool SqlStore::endGame(GameId game, const Outcome& outcome, std::int64_t now) {
    bool ended = false;
    transaction([&] {
        run(Sql::LockGame, {game});
        ended = endRunningGame(game, outcome, now);
    });
    return ended;
}

// Clears the deadline along with taking the seat, so the grace stops running.
void SqlStore::holdSeat(GameId game, Side side, const SeatHolder& holder) {
    run(Sql::HoldSeat,
        {game, std::string(online::sideName(side)), holder.node, connectionOf(holder)});
}

// False means that another connection has the seat by now, or that there is no such seat.
bool SqlStore::retakeSeat(GameId game, Side side, const SeatHolder& holder) {
    return run(Sql::RetakeSeat,
               {game, std::string(online::sideName(side)), holder.node, connectionOf(holder)})
               .changed > 0;
}

// The deadline is the moment by which the player must be back. The rematch request goes only if
// the seat was really released: a stale connection's closing leaves the request of a player who
// has reconnected.
void SqlStore::releaseSeat(GameId game, Side side, const SeatHolder& holder,
                           std::int64_t deadline) {
    transaction([&] {
        const std::string name(online::sideName(side));
        if (run(Sql::ReleaseSeat, {game, name, holder.node, connectionOf(holder), deadline})
                .changed > 0) {
            run(Sql::LapseRematchOffer, {game, name});
        }
    });
}

// True when the node had no lease, or one that had run out, in which case other nodes may have
// given its seats away meanwhile. With a lease until 5000, renewing at 5000 gives false and at
// 5001 true.
bool SqlStore::renewNode(const std::string& node, std::int64_t leaseUntil, std::int64_t now) {
    // Only this node writes its own row, so reading it first races with nobody.
    const auto before = run(Sql::NodeLease, {node});
    run(Sql::RenewNode, {node, leaseUntil});
    return before.rows.empty() || asInt(before.rows[0][0]) < now;
}

// Takes away the node's row and not its seats: the next sweep finds those held by a node without a
// lease and releases them.
void SqlStore::dropNode(const std::string& node) {
    run(Sql::DropNode, {node});
}

// Cleans up what no connection will, and returns each game it changed once, in order of id. Each
// pass lists candidates first and then changes them one by one, with the condition checked again
// at the change, so several nodes may sweep together and a game saved in between is left alone.
std::vector<GameId> SqlStore::sweep(std::int64_t now, std::int64_t graceMs) {
    std::set<GameId> changed;
    // Seats of nodes that stopped renewing their lease: gone since the lease ran out.
    for (const auto& row : run(Sql::LapsedSeats, {now}).rows) {
        const GameId game = asInt(row[0]);
        // Grace counts from the lease's end, not from this sweep: a lease over at 20000 with 60000
        // of grace gives a deadline of 80000, even when swept at 25000. Without a lease row the
        // end is unknown, and it counts from now.
        const std::int64_t since = row[3] ? asInt(row[3]) : now;
        // If the lease ended longer ago than the grace, the deadline set here has passed already,
        // and the next pass ends the game in this same sweep.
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
        // The side whose seat expired loses: White's expired seat gives Black the win. A game that
        // had not started has no winner.
        const online::Result result = !started                        ? online::Result::None
                                      : sideOf(row[1]) == Side::White ? online::Result::Black
                                                                      : online::Result::White;
        // No change means the player came back, or the game ended, since the list was read.
        if (run(Sql::EndAbandoned,
                {game, std::string(online::resultName(result)), row[1].value_or(""), now})
                .changed > 0) {
            changed.insert(game);
        }
    }
    // Rematches a player never came to.
    for (const auto& row : run(Sql::UnbegunRematches, {now - kRematchStartTime.count()}).rows) {
        const GameId game = asInt(row[0]);
        // Goes through endGame, so the row is locked and a rematch already ended is not counted
        // again.
        if (endGame(game, {online::Result::None, online::EndCause::Abandoned}, now))
            changed.insert(game);
    }
    // Games whose side to move ran out of time, or made no first move, with
    // nobody holding that side's seat.
    for (const auto& row : run(Sql::FlaggedGames, {now}).rows) {
        const GameId game = asInt(row[0]);
        // Passes no flagger, so a game whose mover is still connected is left to the node that
        // holds the seat.
        if (flagGame(game, now, std::nullopt))
            changed.insert(game);
    }
    return {changed.begin(), changed.end()};
}

// Deletes games that ended without an opponent before the time given, and returns how many; games
// that were started stay as records.
std::int64_t SqlStore::forgetUnstartedGames(std::int64_t endedBefore) {
    std::int64_t forgotten = 0;
    transaction([&] {
        // Seats go first, because they refer to their game and PostgreSQL would refuse to delete
        // it before them. Both statements pick games by the same conditions, so they must be
        // changed together.
        run(Sql::ForgetSeats, {endedBefore});
        forgotten = run(Sql::ForgetGames, {endedBefore}).changed;
    });
    return forgotten;
}

}  // namespace quill::server
