// SPDX-License-Identifier: MIT
#pragma once
// The store's logic written once in SQL that SQLite and PostgreSQL both
// speak; each database supplies only how to run a prepared statement and a
// transaction. Every query is one of the statements below, prepared once,
// with its values bound, never glued into the text.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "server/store.h"

namespace quill::server {

enum class Sql {
    CreateGame,
    AddSeat,
    CloseWaiting,
    FindCode,
    FindSeek,
    SeatOf,
    ViewGame,
    LockGame,
    MovesAfter,
    MoveAt,
    InsertMove,
    EndGame,
    HoldSeat,
    RetakeSeat,
    ReleaseSeat,
    ReleaseLapsedSeat,
    NodeLease,
    RenewNode,
    DropNode,
    DatabaseClock,
    LapsedSeats,
    ExpiredSeats,
    EndAbandoned,
    ForgetSeats,
    ForgetGames,
    SetClocks,
    FlaggedGames,
    SetDrawOffer,
    SetRematchOffer,
    SetRematch,
    SeatCount,
    ListGames,
    LapseRematchOffer,
    LockSeats,
    UnbegunRematches,
    Count  // the number of statements
};

// The text of a statement, with $1, $2... for its values.
const char* sqlText(Sql statement, bool postgres);

using SqlParam = std::variant<std::int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;

// A unique key refused an insert: how the database says a race was lost.
struct UniqueViolation : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SqlStore : public GameStore {
public:
    GameId createGame(online::Side creator, const std::optional<std::string>& code,
                      Audience audience, const online::TimeControl& control,
                      const std::string& tokenHash, const SeatHolder& holder,
                      std::int64_t now) override;
    std::optional<SeatGrant> joinByCode(const std::string& code, const std::string& tokenHash,
                                        const SeatHolder& holder, std::int64_t now) override;
    std::optional<SeatGrant> joinSeek(const online::TimeControl& control,
                                      const std::string& tokenHash, const SeatHolder& holder,
                                      std::int64_t now) override;
    std::optional<online::Side> seatOf(GameId game, const std::string& tokenHash) override;
    std::optional<GameView> game(GameId game) override;
    std::vector<MoveRecord> movesAfter(GameId game, int ply) override;
    std::vector<ListedGame> listedGames(int most) override;
    Judgement submitMove(GameId game, online::Side side, int ply, const std::string& move,
                         std::int64_t lagMs, const MoveTimes& times) override;
    OfferVerdict offerDraw(GameId game, online::Side side, std::int64_t now) override;
    OfferVerdict declineDraw(GameId game, online::Side side) override;
    OfferVerdict offerRematch(GameId game, online::Side side, std::int64_t now) override;
    OfferVerdict declineRematch(GameId game, online::Side side) override;
    std::optional<SeatGrant> takeRematchSeat(GameId game, online::Side side,
                                             const std::string& tokenHash, const SeatHolder& holder,
                                             std::int64_t now) override;
    bool flagGame(GameId game, std::int64_t now,
                  const std::optional<std::string>& flagger) override;
    bool endGame(GameId game, const online::Outcome& outcome, std::int64_t now) override;
    void holdSeat(GameId game, online::Side side, const SeatHolder& holder) override;
    bool retakeSeat(GameId game, online::Side side, const SeatHolder& holder) override;
    void releaseSeat(GameId game, online::Side side, const SeatHolder& holder,
                     std::int64_t deadline) override;
    bool renewNode(const std::string& node, std::int64_t leaseUntil, std::int64_t now) override;
    void dropNode(const std::string& node) override;
    std::vector<GameId> sweep(std::int64_t now, std::int64_t graceMs) override;
    std::int64_t forgetUnstartedGames(std::int64_t endedBefore) override;

protected:
    // Runs a prepared statement: its rows, and for writes the number of rows changed.
    struct SqlResult {
        std::vector<SqlRow> rows;
        std::int64_t changed = 0;
    };
    virtual SqlResult run(Sql statement, const std::vector<SqlParam>& params) = 0;
    // Runs `body` in one transaction that writes; commits when it returns,
    // rolls back when it throws (and throws on).
    virtual void transaction(const std::function<void()>& body) = 0;

private:
    std::optional<SeatGrant> takeFreeSeat(Sql find, const std::vector<SqlParam>& findParams,
                                          const std::string& tokenHash, const SeatHolder& holder,
                                          std::int64_t now);
    bool endRunningGame(GameId game, const online::Outcome& outcome, std::int64_t now);
};

// The statements that bring the schema from the version before to `version`; version 1 first.
std::vector<std::string> schemaSteps(int version, bool postgres);

}  // namespace quill::server
