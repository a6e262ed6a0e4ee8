// SPDX-License-Identifier: MIT
// Nodes on one PostgreSQL cluster of the test's own: the store's cases,
// races decided by the database, and whole games across two nodes, through
// a node killed outright and through a restart of every node.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pqxx/pqxx>
#include <thread>

#include "game_support.h"
#include "postgres_cluster.h"
#include "server/postgres_store.h"
#include "store_cases.h"

namespace quill::online::testing {
namespace {

using server::GameId;
using server::GameStore;
using server::MoveVerdict;

std::unique_ptr<GameStore> freshPostgresStore() {
    PostgresCluster& cluster = sharedCluster();
    if (!cluster.ok()) {
        ADD_FAILURE() << "no PostgreSQL cluster: " << cluster.why();
        return nullptr;
    }
    return server::openPostgresStore(cluster.newDatabase());
}

}  // namespace
}  // namespace quill::online::testing

namespace quill::server::testing {
INSTANTIATE_TEST_SUITE_P(Postgres, StoreCases,
                         ::testing::Values(StoreMaker(quill::online::testing::freshPostgresStore)));
}  // namespace quill::server::testing

namespace quill::online::testing {
namespace {

// Runs `attempt` on `count` threads at once, each with a store of its own on `database`.
template <typename Attempt>
void race(const std::string& database, int count, Attempt attempt) {
    std::vector<std::unique_ptr<GameStore>> stores;
    for (int i = 0; i < count; ++i) stores.push_back(server::openPostgresStore(database));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < count) std::this_thread::yield();
            attempt(*stores[i], i);
        });
    }
    for (auto& thread : threads) thread.join();
}

TEST(PostgresRaces, CopiesOfOneMoveOnManyConnectionsGiveOneMove) {
    PostgresCluster& cluster = sharedCluster();
    ASSERT_TRUE(cluster.ok()) << cluster.why();
    const std::string database = cluster.newDatabase();
    auto store = server::openPostgresStore(database);
    const std::string code = server::newInviteCode();
    const GameId game =
        store->createGame(Side::White, code, false, server::tokenHash("w"), "n1", 1);
    ASSERT_TRUE(store->joinByCode(code, server::tokenHash("b"), "n1", 1));
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> made{0}, repeats{0};
        const int ply = 2 * round + 1;
        race(database, 6, [&](GameStore& mine, int) {
            const auto verdict = mine.submitMove(game, Side::White, ply, "e5-e4", 1).verdict;
            if (verdict == MoveVerdict::Made)
                ++made;
            if (verdict == MoveVerdict::AlreadyMade)
                ++repeats;
        });
        EXPECT_EQ(made, 1);
        EXPECT_EQ(repeats, 5);
        ASSERT_EQ(store->submitMove(game, Side::Black, ply + 1, "e5-e6", 1).verdict,
                  MoveVerdict::Made);
    }
    EXPECT_EQ(store->game(game)->plies, 10);
}

TEST(PostgresRaces, ManyJoinersOfOneCodeGiveOnePlayer) {
    PostgresCluster& cluster = sharedCluster();
    ASSERT_TRUE(cluster.ok()) << cluster.why();
    const std::string database = cluster.newDatabase();
    auto store = server::openPostgresStore(database);
    const std::string code = server::newInviteCode();
    store->createGame(Side::White, code, false, server::tokenHash("w"), "n1", 1);
    std::atomic<int> seated{0};
    race(database, 6, [&](GameStore& mine, int i) {
        if (mine.joinByCode(code, server::tokenHash("j" + std::to_string(i)), "n2", 1))
            ++seated;
    });
    EXPECT_EQ(seated, 1);
}

// A resume on another node commits while a sweep is about to end the game
// for that seat's deadline: the sweep waits for it, finds the seat held and
// the game goes on.
TEST(PostgresRaces, AResumeAtTheDeadlineKeepsTheGame) {
    PostgresCluster& cluster = sharedCluster();
    ASSERT_TRUE(cluster.ok()) << cluster.why();
    const std::string database = cluster.newDatabase();
    auto store = server::openPostgresStore(database);
    const std::string code = server::newInviteCode();
    const GameId game =
        store->createGame(Side::White, code, false, server::tokenHash("w"), "n1", 1'000);
    store->joinByCode(code, server::tokenHash("b"), "n1", 1'000);
    store->renewNode("n1", 1'000'000, 1'000);
    store->releaseSeat(game, Side::Black, "n1", 2'000);

    pqxx::connection other(database);
    pqxx::work resume(other);
    resume.exec("UPDATE seats SET holder = 'n2', holder_connection = 1, deadline = NULL "
                "WHERE game = " + std::to_string(game) + " AND side = 'black'");
    std::vector<GameId> swept{-1};
    std::thread sweeper([&] { swept = store->sweep(3'000, 60'000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    resume.commit();
    sweeper.join();
    EXPECT_TRUE(swept.empty());
    EXPECT_FALSE(store->game(game)->ended);
}

class TwoNodes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sharedCluster().ok()) << sharedCluster().why();
        database = sharedCluster().newDatabase();
        for (auto& node : nodes) node = start();
    }
    std::unique_ptr<ServerNode> start(std::vector<std::string> options = {}) {
        options.push_back("--database=" + database);
        return std::make_unique<ServerNode>(folder.path(), options);
    }
    TempFolder folder;
    std::string database;
    std::unique_ptr<ServerNode> nodes[2];
};

TEST_F(TwoNodes, PlayersOnDifferentNodesPlayToAWin) {
    Player white, black;
    seatByCode(white, nodes[0]->address(), black, nodes[1]->address());
    // The drag crosses nodes through the database's notifications.
    white.client.sendDrag(Drag{true, {0, 0}, 30, 30});
    EXPECT_EQ(black.expect<OpponentDrag>().drag, (Drag{true, {0, 0}, 30, 30}));
    quill::testing::RulesModel model;
    play(white, black, kWhiteWins, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

TEST_F(TwoNodes, APlayerWhoseNodeIsKilledCarriesOnThroughTheOther) {
    Player white, black;
    seatByCode(white, nodes[0]->address(), black, nodes[1]->address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1", "e5-e4"}, model);
    nodes[0]->kill(SIGKILL);
    EXPECT_FALSE(white.client.next(kPatience));  // the connection just ends
    EXPECT_FALSE(white.client.isOpen());
    resume(white, nodes[1]->address());
    play(white, black, {"c9-c1", "e5-e4", "b9-a9"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

TEST_F(TwoNodes, EveryNodeRestartedTheGameGoesOnFromTheStore) {
    Player white, black;
    seatByCode(white, nodes[0]->address(), black, nodes[1]->address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1", "e5-e4", "c9-c1"}, model);
    for (auto& node : nodes) node->signal(SIGTERM);
    EXPECT_EQ(white.expectClosed(), 1001);
    EXPECT_EQ(black.expectClosed(), 1001);
    for (auto& node : nodes) {
        const int status = node->wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (auto& node : nodes) node = start();
    // Each comes back on the other node.
    resume(white, nodes[1]->address());
    EXPECT_FALSE(white.expect<Opponent>().present);
    resume(black, nodes[0]->address());
    EXPECT_TRUE(white.expect<Opponent>().present);
    play(white, black, {"e5-e4", "b9-a9"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

// Both players on one node, which stops for longer than its lease while the
// other node sweeps: back, it takes its seats back before their grace is out,
// and the game goes on as if nothing happened.
TEST_F(TwoNodes, ANodeThatStallsPastItsLeaseKeepsItsGames) {
    for (auto& node : nodes) node = start({"--grace=3"});
    Player white, black;
    seatByCode(white, nodes[0]->address(), black, nodes[0]->address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1"}, model);
    nodes[0]->signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(7));
    nodes[0]->signal(SIGCONT);
    // Past the grace the stall would have given the game.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    play(white, black, {"e5-e4", "c9-c1", "e5-e4", "b9-a9"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

}  // namespace
}  // namespace quill::online::testing
