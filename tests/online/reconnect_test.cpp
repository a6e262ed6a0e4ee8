// SPDX-License-Identifier: MIT
// Dropped players take their seats back with what they missed; a seat whose
// grace runs out ends the game as abandoned; a node stopped and started
// again carries on every game from its store.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "game_support.h"

namespace quill::online::testing {
namespace {

TEST(Reconnection, ADroppedPlayerResumesWithTheMovesItMissed) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatByCode(white, node.address(), black, node.address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1"}, model);

    white.client.drop();
    EXPECT_FALSE(black.expect<Opponent>().present);
    // Black moves while White is away; the store keeps it for White.
    black.client.send(MoveRequest{2, "e5-e4"});
    EXPECT_EQ(black.expect<MoveMade>().ply, 2);
    model.releaseCells(4, 4, 4, 5);

    resume(white, node.address());
    const MoveMade missed = white.expect<MoveMade>();
    EXPECT_EQ(missed.ply, 2);
    EXPECT_EQ(missed.move, "e5-e4");
    EXPECT_TRUE(black.expect<Opponent>().present);
    expectModelBoard(white, model);

    play(white, black, {"c9-c1", "e5-e4", "b9-a9"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

// A seat taken back with nothing known, late in a long game: every move
// comes, in order, and catching up is not taken for reading too slowly.
TEST(Reconnection, APlayerWhoMissedALongGameGetsEveryMove) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatByCode(white, node.address(), black, node.address());
    // Six hundred pulls in the middle of the board, where nothing is left to
    // pull, written straight into the node's store: faster than playing them.
    constexpr int kPlies = 600;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "quillmere-server.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string insert =
        "WITH RECURSIVE n(ply) AS (SELECT 1 UNION ALL SELECT ply + 1 FROM n WHERE ply < " +
        std::to_string(kPlies) + ") INSERT INTO moves (game, ply, move, made) SELECT " +
        std::to_string(white.game.game()) + ", ply, 'e5-e4', 0 FROM n";
    EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    quill::testing::RulesModel model;
    for (int ply = 1; ply <= kPlies; ++ply) model.releaseCells(4, 4, 4, 5);

    Player again;
    Resume fromTheStart = white.game.resumeMessage();
    fromTheStart.ply = 0;
    again.game.take(Seated{fromTheStart.game, Side::White, fromTheStart.token, std::nullopt});
    again.enter(node.address());
    again.client.send(fromTheStart);
    EXPECT_EQ(again.expect<Resumed>().ply, kPlies);
    for (int ply = 1; ply <= kPlies; ++ply) ASSERT_EQ(again.expect<MoveMade>().ply, ply);
    expectModelBoard(again, model);
    again.client.send(MoveRequest{kPlies + 1, "e5-e4"});
    EXPECT_EQ(again.expect<MoveMade>().ply, kPlies + 1);
}

TEST(Reconnection, ASecondConnectionOfOneSeatTakesOverFromTheFirst) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatByCode(white, node.address(), black, node.address());
    Player again;
    again.game = white.game;
    resume(again, node.address());
    // Told why, so that it does not take the seat back in turn.
    EXPECT_EQ(white.expect<Error>().code, "seat-taken");
    EXPECT_EQ(white.expectClosed(), 1001);  // going away
    quill::testing::RulesModel model;
    play(again, black, kWhiteWins, model);
}

TEST(GracePeriod, RunsOutIntoAnAbandonedGameOnBothSides) {
    TempFolder folder;
    ServerNode node(folder.path(), {"--grace=1"});
    Player white, black;
    seatByCode(white, node.address(), black, node.address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1", "e5-e4"}, model);

    black.client.drop();
    EXPECT_FALSE(white.expect<Opponent>().present);
    EXPECT_EQ(white.expect<End>().outcome, (Outcome{Result::White, EndCause::Abandoned}));
    // Black comes back too late: it hears the game and how it ended.
    resume(black, node.address());
    EXPECT_EQ(black.game.ply(), 2);
    EXPECT_EQ(black.expect<End>().outcome, (Outcome{Result::White, EndCause::Abandoned}));
    black.client.send(MoveRequest{3, "c9-c1"});
    black.expectError("not-in-game");
}

// Polls the node's own store until the game has ended; its result and cause.
std::string endOfGameInStore(const std::filesystem::path& folder, std::int64_t game) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2((folder / "quillmere-server.db").c_str(), &db, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT result || ' ' || cause FROM games WHERE id = ?1 AND result IS NOT NULL", -1,
        &query, nullptr);
    std::string ended;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (ended.empty() && std::chrono::steady_clock::now() < giveUp) {
        sqlite3_bind_int64(query, 1, game);
        if (sqlite3_step(query) == SQLITE_ROW) {
            ended = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        } else {
            std::this_thread::sleep_for(50ms);
        }
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return ended;
}

// Each side empties its own home row, a whole disk a move: after Black's ninth
// move neither colour has a half left, and the game ends drawn, in the store too.
TEST(OnlineGame, ABoardNobodyCanWinEndsDrawnAndIsStoredSo) {
    TempFolder folder;
    ServerNode node(folder.path(), {});
    Player white, black;
    seatByCode(white, node.address(), black, node.address());
    std::vector<std::string> moves;
    for (const char file : std::string("abcdefghi")) {
        moves.push_back(std::string{file, '1', '-', file, '5'});
        moves.push_back(std::string{file, '9', '-', file, '5'});
    }
    quill::testing::RulesModel model;
    model.endDeadGames();
    play(white, black, moves, model);
    EXPECT_TRUE(model.drawn());
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::Drawn, EndCause::Drawn}));
    }
    EXPECT_EQ(endOfGameInStore(folder.path(), white.game.game()), "drawn drawn");
    white.client.send(MoveRequest{19, "e5-e4"});
    white.expectError("not-in-game");
}

TEST(GracePeriod, AWaitingGameWhoseCreatorNeverReturnsEndsWithNoWinner) {
    TempFolder folder;
    ServerNode node(folder.path(), {"--grace=1"});
    Player creator, joiner;
    creator.enter(node.address());
    creator.client.send(Create{SideChoice::Black});
    const Seated seated = creator.expect<Seated>();
    creator.client.drop();
    EXPECT_EQ(endOfGameInStore(folder.path(), seated.game), "none abandoned");
    // The code leads nowhere now; the creator hears how its game ended.
    joiner.enter(node.address());
    joiner.client.send(Join{*seated.code});
    joiner.expectError("no-such-game");
    resume(creator, node.address());
    EXPECT_EQ(creator.expect<End>().outcome, (Outcome{Result::None, EndCause::Abandoned}));
}

TEST(Restart, ANodeStoppedAndStartedAgainCarriesOnFromItsStore) {
    TempFolder folder;
    auto node = std::make_unique<ServerNode>(folder.path(), std::vector<std::string>{});
    Player white, black;
    seatByCode(white, node->address(), black, node->address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1", "e5-e4"}, model);

    // SIGTERM: each connection gets a close frame, and the node exits cleanly.
    node->signal(SIGTERM);
    EXPECT_EQ(white.expectClosed(), 1001);
    EXPECT_EQ(black.expectClosed(), 1001);
    const int status = node->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    node = std::make_unique<ServerNode>(folder.path(), std::vector<std::string>{});
    resume(white, node->address());
    EXPECT_FALSE(white.expect<Opponent>().present);
    resume(black, node->address());
    EXPECT_TRUE(white.expect<Opponent>().present);
    play(white, black, {"c9-c1", "e5-e4", "b9-a9"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

}  // namespace
}  // namespace quill::online::testing
