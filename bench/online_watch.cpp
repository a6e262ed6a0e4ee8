// SPDX-License-Identifier: MIT
// Watching: one game on node A of two nodes sharing one PostgreSQL (a
// cluster of its own in a temporary folder), watched by many watchers, half
// on each node. For a series of moves the benchmark measures from the
// mover's send to the move's arrival at the last watcher; and the nodes'
// memory per watcher (their RSS before and after the watchers came).
//   online_watch --server=PATH [--watchers=1000] [--moves=200] [--each]

#include <sys/resource.h>

#include <cstdio>
#include <thread>

#include "online_nodes.h"

using namespace quill::bench;

namespace {

// Plays a single game from one thread and times how long each move takes to reach a crowd of
// watchers spread over two nodes. One polling pass reads the players and the watchers alike and
// stamps each watcher with its newest move and the time it was read; a waiting loop repeats that
// pass until the whole crowd has caught up. The measuring code then works out its figures from
// those stamps, so a move must have reached everyone before the next is sent, or its stamps would
// be overwritten.
struct Watcher {
    std::unique_ptr<OnlineClient> client = std::make_unique<OnlineClient>();
    int ply = 0;  // the newest move it has seen
    Clock::time_point arrived;
};

// Reads every connection once; a watcher that sees a newer move notes when.
void pollAll(Game& game, std::vector<Watcher>& watchers, int* counted = nullptr) {
    // The players are read too, though their own moves are ignored here: the watcher count comes
    // to them, and an error or a lost connection on their side must end the run.
    for (Seat& seat : game.seats) {
        for (const ServerMessage& message : seat.client->poll()) {
            // Callers that do not want the count pass null; otherwise the latest one read wins.
            if (const auto* count = std::get_if<Watchers>(&message); count && counted)
                *counted = count->count;
            if (const auto* error = std::get_if<Error>(&message))
                fail("a player was told error " + error->code);
        }
        if (!seat.client->isOpen())
            fail("a player's connection ended: " + seat.client->closeReason());
    }
    for (Watcher& watcher : watchers) {
        for (const ServerMessage& message : watcher.client->poll()) {
            // Only a higher ply moves the stamp, so a repeated or older move leaves the first
            // arrival time as it was.
            if (const auto* made = std::get_if<MoveMade>(&message);
                made && made->ply > watcher.ply) {
                watcher.ply = made->ply;
                watcher.arrived = Clock::now();
            }
            if (const auto* error = std::get_if<Error>(&message))
                fail("a watcher was told error " + error->code);
        }
        if (!watcher.client->isOpen())
            fail("a watcher's connection ended: " + watcher.client->closeReason());
    }
}

// Polls until every watcher has seen `ply`.
void waitForAll(Game& game, std::vector<Watcher>& watchers, int ply, int* counted = nullptr) {
    // The limit is checked after a pass, so the connections are read at least once. There is no
    // sleep between passes, since a stamp is taken when the message is read and a pause would add
    // to the figure.
    const auto giveUp = Clock::now() + 30s;
    for (;;) {
        if (interrupted)
            fail("interrupted");
        pollAll(game, watchers, counted);
        // At or beyond the ply is enough, as a watcher may have read several moves in one pass.
        const bool all = std::all_of(watchers.begin(), watchers.end(),
                                     [ply](const Watcher& w) { return w.ply >= ply; });
        if (all)
            return;
        if (Clock::now() > giveUp)
            fail("a watcher did not see move " + std::to_string(ply) + " in 30 s");
    }
}

int measure(int argc, char** argv) {
    std::string server;
    int count = 1000;
    int moves = 200;
    bool each = false;  // print every move's figure
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--server=", 0) == 0)
            server = arg.substr(9);
        else if (arg.rfind("--watchers=", 0) == 0)
            count = std::stoi(arg.substr(11));
        else if (arg.rfind("--moves=", 0) == 0)
            moves = std::stoi(arg.substr(8));
        else if (arg == "--each")
            each = true;
        else
            fail("unknown option " + arg);
    }
    // At least two watchers, so that each node has one and neither per-node figure is empty.
    if (server.empty() || count < 2 || moves < 1)
        fail("usage: online_watch --server=PATH [--watchers=N] [--moves=N] [--each]");
    rlimit files{};
    // Raised before the nodes are spawned, because they inherit the limit and need a descriptor
    // for each of their watchers.
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    Cluster cluster;
    Node nodes[2] = {Node(server, cluster.address()), Node(server, cluster.address())};

    // The game, both players on node A.
    Game game;
    // With both players on one node, the watchers on the other can see a move only after it has
    // passed between nodes.
    for (Seat& seat : game.seats) connect(*seat.client, nodes[0].address());
    game.seats[0].client->send(Create{SideChoice::White, kDefaultControl});
    const Seated created = await<Seated>(*game.seats[0].client);
    game.seats[0].side = created.side;
    game.seats[1].client->send(Join{*created.code});
    game.seats[1].side = await<Seated>(*game.seats[1].client).side;
    for (Seat& seat : game.seats) await<Start>(*seat.client);
    // Leaves game.ply at 2, so the first timed move is number 3, White's.
    playFirstMoves(game);
    game.id = created.game;

    std::vector<Watcher> watchers(static_cast<std::size_t>(count));
    std::this_thread::sleep_for(1s);
    // The players are already seated and have moved, so the later difference is down to the
    // watchers.
    const long before = nodes[0].rssKiB() + nodes[1].rssKiB();
    for (std::size_t i = 0; i < watchers.size(); ++i) {
        if (interrupted)
            fail("interrupted");
        // Even indexes go to node 0 and odd ones to node 1; the per-node figures below rely on the
        // same parity.
        connect(*watchers[i].client, nodes[i % 2].address());
        watchers[i].client->send(Watch{game.id});
        await<Watching>(*watchers[i].client);
    }
    // Returns once every watcher has been told of the moves already made, so none of these can be
    // taken for a timed one.
    waitForAll(game, watchers, game.ply);
    // The counts settle (each node tells the other its own); everyone reads on.
    int counted = 0;
    for (const auto settled = Clock::now() + 2s; Clock::now() < settled;) {
        pollAll(game, watchers, &counted);
        std::this_thread::sleep_for(5ms);
    }
    const long after = nodes[0].rssKiB() + nodes[1].rssKiB();

    // The moves, one at a time, a tenth of a second apart.
    std::vector<double> toLast, toEach, toLastOn[2];
    for (int i = 0; i < moves; ++i) {
        // The pause goes on polling, so that messages do not pile up and get in the way of the
        // next timing.
        for (const auto pause = Clock::now() + 100ms; Clock::now() < pause;) {
            pollAll(game, watchers, &counted);
            std::this_thread::sleep_for(2ms);
        }
        const int ply = game.ply + 1;
        Seat& mover = ply % 2 == 1 ? game.white() : game.black();
        // Taken before the send, so the client's own sending time is part of the figure.
        const Clock::time_point sent = Clock::now();
        mover.client->send(MoveRequest{ply, ply % 2 == 1 ? "e5-e4" : "e5-e6"});
        waitForAll(game, watchers, ply, &counted);
        game.ply = ply;
        // Starting from the send time is harmless to the maximum, as every stamp for this move is
        // later than that.
        Clock::time_point last = sent;
        Clock::time_point lastOn[2] = {sent, sent};
        for (std::size_t w = 0; w < watchers.size(); ++w) {
            const Watcher& watcher = watchers[w];
            last = std::max(last, watcher.arrived);
            lastOn[w % 2] = std::max(lastOn[w % 2], watcher.arrived);
            toEach.push_back(
                std::chrono::duration<double, std::milli>(watcher.arrived - sent).count());
        }
        toLast.push_back(std::chrono::duration<double, std::milli>(last - sent).count());
        if (each)
            std::printf("move %d: to the last watcher %.1f ms\n", ply, toLast.back());
        for (int n = 0; n < 2; ++n)
            toLastOn[n].push_back(
                std::chrono::duration<double, std::milli>(lastOn[n] - sent).count());
    }

    std::printf("%-44s %10s %10s\n", "watching", "figure", "target");
    std::printf("%-44s %10d %10s\n", "watchers, half on each node", count, "");
    std::printf("%-44s %10d %10d\n", "watchers as counted to the players", counted, count);
    std::printf("%-44s %10d %10s\n", "moves timed", moves, "");
    std::printf("%-44s %10.1f %10s\n", "send to last watcher, median (ms)", percentile(toLast, 0.5),
                "");
    // With 200 moves this is index 198 of the sorted values, the second largest. The line for the
    // most passes 1.0, whose index of 200 is capped at 199, the largest.
    std::printf("%-44s %10.1f %10s\n", "send to last watcher, p99 (ms)", percentile(toLast, 0.99),
                "<= 250");
    std::printf("%-44s %10.1f %10s\n", "send to last watcher, most (ms)", percentile(toLast, 1.0),
                "");
    for (int n = 0; n < 2; ++n) {
        std::printf("%-44s %10.1f %10s\n",
                    n == 0 ? "to the last on the players' node, p99 (ms)"
                           : "to the last on the other node, p99 (ms)",
                    percentile(toLastOn[n], 0.99), "");
    }
    std::printf("%-44s %10.1f %10s\n", "send to each watcher, median (ms)", percentile(toEach, 0.5),
                "");
    // The rise of both nodes together is shared among all watchers: 30000 KiB over 1000 gives
    // 30.0.
    std::printf("%-44s %10.1f %10s\n", "server memory per watcher (KiB, 2 nodes)",
                static_cast<double>(after - before) / count, "");
    // The targets are only printed; missing one does not change the exit status.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return runBenchmark("online_watch", measure, argc, argv);
}
