// SPDX-License-Identifier: MIT
// Nodes on one PostgreSQL cluster of the test's own: the store's cases,
// races decided by the database, and whole games across two nodes, through
// a node killed outright, a restart of every node and a restart of the
// database under them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pqxx/pqxx>
#include <set>
#include <sstream>
#include <thread>

#include "game_support.h"
#include "postgres_cluster.h"
#include "server/limits.h"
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
    const GameId game = store->createGame(Side::White, code, server::Audience::Private,
                                          online::kDefaultControl, server::tokenHash("w"), "n1", 1);
    ASSERT_TRUE(store->joinByCode(code, server::tokenHash("b"), "n1", 1));
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> made{0}, repeats{0};
        const int ply = 2 * round + 1;
        race(database, 6, [&](GameStore& mine, int) {
            const auto verdict = mine.submitMove(game, Side::White, ply, "e5-e4", 0, 1).verdict;
            if (verdict == MoveVerdict::Made)
                ++made;
            if (verdict == MoveVerdict::AlreadyMade)
                ++repeats;
        });
        EXPECT_EQ(made, 1);
        EXPECT_EQ(repeats, 5);
        ASSERT_EQ(store->submitMove(game, Side::Black, ply + 1, "e5-e6", 0, 1).verdict,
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
    store->createGame(Side::White, code, server::Audience::Private, online::kDefaultControl,
                      server::tokenHash("w"), "n1", 1);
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
        store->createGame(Side::White, code, server::Audience::Private, online::kDefaultControl,
                          server::tokenHash("w"), "n1", 1'000);
    store->joinByCode(code, server::tokenHash("b"), "n1", 1'000);
    store->renewNode("n1", 1'000'000, 1'000);
    store->releaseSeat(game, Side::Black, "n1", 2'000);

    pqxx::connection other(database);
    pqxx::work resume(other);
    resume.exec(
        "UPDATE seats SET holder = 'n2', holder_connection = 1, deadline = NULL "
        "WHERE game = " +
        std::to_string(game) + " AND side = 'black'");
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

// The next message but the watcher counts, which must be an M.
template <typename M>
M expectPast(Player& player) {
    for (;;) {
        const auto message = player.client.next(kPatience);
        if (!message) {
            ADD_FAILURE() << "no message came";
            return M{};
        }
        if (std::holds_alternative<Watchers>(*message))
            continue;
        EXPECT_TRUE(player.game.take(*message)) << encode(*message);
        if (const M* found = std::get_if<M>(&*message))
            return *found;
        ADD_FAILURE() << "unexpected message " << encode(*message);
        return M{};
    }
}

// A game on one node, followed on the list and watched on the other: the
// players hear of the watcher, who sees each move, the mover's drag and the end.
TEST_F(TwoNodes, AWatcherOnTheOtherNodeSeesMovesDragsAndTheEnd) {
    Player first, second, watcher;
    seatBySeek(first, nodes[0]->address(), second, nodes[0]->address());
    Player& white = first.game.side() == Side::White ? first : second;
    Player& black = &white == &first ? second : first;
    const GameId game = white.game.game();
    watcher.enter(nodes[1]->address());
    watcher.client.send(List{});
    const Listed listed = watcher.expect<Listed>();
    EXPECT_EQ(listed, (Listed{game, ListedState::Playing, kDefaultControl, 0, 0}));
    watcher.client.send(Unlist{});
    watcher.client.send(Watch{game});
    const Watching watching = watcher.expect<Watching>();
    EXPECT_EQ(watching.game, game);
    EXPECT_EQ(watching.ply, 0);
    for (Player* player : {&white, &black}) EXPECT_EQ(player->expect<Watchers>().count, 1);

    for (std::size_t i = 0; i < kWhiteWins.size(); ++i) {
        Player& mover = i % 2 == 0 ? white : black;
        const int ply = static_cast<int>(i) + 1;
        const Drag drag{true, *parseCell(kWhiteWins[i].substr(0, 2)), 40, 50 + ply};
        // The client sends at most one drag per interval: this one goes at once.
        std::this_thread::sleep_for(kDragInterval);
        mover.client.sendDrag(drag);
        EXPECT_EQ(expectPast<OpponentDrag>(watcher).drag, drag);
        mover.client.send(MoveRequest{ply, kWhiteWins[i]});
        for (Player* player : {&white, &black, &watcher}) {
            if (player != &mover && player != &watcher) {
                EXPECT_EQ(expectPast<OpponentDrag>(*player).drag, drag);
            }
            EXPECT_EQ(expectPast<MoveMade>(*player).ply, ply);
        }
    }
    for (Player* player : {&white, &black, &watcher})
        EXPECT_EQ(expectPast<End>(*player).outcome, (Outcome{Result::White, EndCause::Win}));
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

TEST_F(TwoNodes, AGameWhoseNodeWasKilledStillLosesOnTimeThroughTheOther) {
    const TimeControl quarterMinute{std::chrono::seconds(15), std::chrono::seconds(0)};
    Player white, black;
    seatByCode(white, nodes[0]->address(), black, nodes[0]->address(), SideChoice::White,
               quarterMinute);
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1", "e5-e4"}, model);
    nodes[0]->kill(SIGKILL);
    // White's clock runs on with nobody to watch it but the other node's sweep.
    std::this_thread::sleep_for(quarterMinute.base + kMostLagPerMove + 2s);
    resume(black, nodes[1]->address());
    for (;;) {
        const auto message = black.client.next(kPatience);
        ASSERT_TRUE(message) << "no end came";
        if (const auto* end = std::get_if<End>(&*message)) {
            EXPECT_EQ(end->outcome, (Outcome{Result::Black, EndCause::Time}));
            break;
        }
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

// CPU time a process has used so far, user and system, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    // The command name, in parentheses, may hold spaces; the state (field 3) follows it.
    const auto name = text.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(name + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The local ports of a process's TCP connections to `port`.
std::vector<int> portsTowards(pid_t pid, unsigned port) {
    std::set<std::string> sockets;
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    std::vector<int> ports;
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line, slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const auto portOf = [](const std::string& address) {
            return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
        };
        if (sockets.count(inode) && portOf(remote) == port)
            ports.push_back(static_cast<int>(portOf(local)));
    }
    return ports;
}

// `mover` makes `move` and it reaches `other` on another node before
// `deadline`. While the mover's node has not found the database again the
// move is answered `unavailable` and sent again; once made it is never
// answered with an error. Nothing else may come meanwhile: an `opponent`
// would say a node took the other's lease for run out.
void moveAcross(Player& mover, Player& other, const std::string& move,
                std::chrono::steady_clock::time_point deadline, quill::testing::RulesModel& model) {
    const MoveRequest request{mover.game.ply() + 1, move};
    mover.client.send(request);
    bool echoed = false, crossed = false;
    while (!(echoed && crossed) && std::chrono::steady_clock::now() < deadline) {
        if (const auto message = mover.client.next(20ms)) {
            if (const auto* error = std::get_if<Error>(&*message)) {
                ASSERT_FALSE(echoed) << "a move made was answered " << error->code;
                ASSERT_EQ(error->code, "unavailable");
                std::this_thread::sleep_for(50ms);
                mover.client.send(request);
            } else {
                ASSERT_TRUE(std::holds_alternative<MoveMade>(*message)) << encode(*message);
                ASSERT_TRUE(mover.game.take(*message));
                echoed = true;
            }
        }
        if (const auto message = other.client.next(20ms)) {
            ASSERT_TRUE(std::holds_alternative<MoveMade>(*message)) << encode(*message);
            ASSERT_TRUE(other.game.take(*message));
            crossed = true;
        }
    }
    ASSERT_TRUE(echoed) << move << " was not made in time";
    ASSERT_TRUE(crossed) << move << " did not reach the other node in time";
    EXPECT_FALSE(mover.client.next(500ms)) << "more after the move";
    const auto drag = parseMove(move);
    ASSERT_NE(
        model.releaseCells(drag->anchor.col, drag->anchor.row, drag->hover.col, drag->hover.row),
        "");
}

// The database ends one node's connections (an administrator, a pooler
// restarting): that node makes them again, and the move it could not tell
// the other node meanwhile reaches it through a catch-up.
TEST_F(TwoNodes, ANodeWhoseConnectionsTheDatabaseEndsCatchesUp) {
    Player white, black;
    seatByCode(white, nodes[0]->address(), black, nodes[1]->address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1", "e5-e4"}, model);

    const std::vector<int> ports = portsTowards(nodes[0]->pid(), sharedCluster().port());
    ASSERT_EQ(ports.size(), quill::server::kStoreWorkers + 2)
        << "the store's workers, the bus's LISTEN and its NOTIFY";
    {
        pqxx::connection admin(database);
        pqxx::nontransaction work(admin);
        for (const int port : ports) {
            work.exec_params(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                " WHERE client_port = $1",
                port);
        }
    }
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(moveAcross(white, black, "c9-c1", ended + 2s, model));

    black.client.sendDrag(Drag{true, {4, 4}, 200, 220});
    EXPECT_EQ(white.expect<OpponentDrag>().drag, (Drag{true, {4, 4}, 200, 220}));
    play(white, black, {"e5-e4", "b9-a9"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

// PostgreSQL stopped for 7 s under two nodes, then started again: the nodes
// find it by themselves, tell their players what they missed, and go idle.
TEST(PostgresRestart, TwoNodesCarryOnWhenTheDatabaseIsBack) {
    PostgresCluster cluster;  // of its own: the shared one stays up for the other tests
    ASSERT_TRUE(cluster.ok()) << cluster.why();
    TempFolder folder;
    const std::vector<std::string> options{"--database=" + cluster.newDatabase()};
    ServerNode one(folder.path(), options), two(folder.path(), options);
    Player white, black;
    seatByCode(white, one.address(), black, two.address());
    quill::testing::RulesModel model;
    play(white, black, {"a9-a1", "e5-e4"}, model);

    ASSERT_TRUE(cluster.stop());
    std::this_thread::sleep_for(7s);
    ASSERT_TRUE(cluster.start()) << cluster.why();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(moveAcross(white, black, "c9-c1", back + 2s, model));

    // The drag crosses nodes again, and the game goes on to its end.
    black.client.sendDrag(Drag{true, {4, 4}, 200, 220});
    EXPECT_EQ(white.expect<OpponentDrag>().drag, (Drag{true, {4, 4}, 200, 220}));
    play(white, black, {"e5-e4", "b9-a9"}, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }

    // A new game across the nodes starts for its creator.
    Player creator, joiner;
    seatByCode(creator, two.address(), joiner, one.address());

    // Both nodes are idle again: well under a third of a core each over 3 s.
    const double before[2] = {cpuSeconds(one.pid()), cpuSeconds(two.pid())};
    std::this_thread::sleep_for(3s);
    const double after[2] = {cpuSeconds(one.pid()), cpuSeconds(two.pid())};
    for (int node = 0; node < 2; ++node) {
        EXPECT_LT((after[node] - before[node]) / 3, 0.3) << "node " << node + 1 << " is busy";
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
