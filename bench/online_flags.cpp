// SPDX-License-Identifier: MIT
// Flags on time: many timed games on two nodes sharing one PostgreSQL (a
// cluster of its own in a temporary folder). In every game both first moves
// are made and then White stops; the benchmark measures how far from the
// true time (White's time and the most lag it could be allowed, after Black's
// move) each player hears that White lost on time. Then the cost of one
// sweep of the store with that many running games in it.
//   online_flags --server=PATH [--games=1000]

#include <sys/resource.h>

#include <cstdio>
#include <optional>

#include "online_nodes.h"
#include "server/secrets.h"
#include "server/store.h"

using namespace quill::bench;

namespace {

const TimeControl kControl{std::chrono::seconds(15), std::chrono::seconds(0)};
const Millis kFlagFalls = kControl.base + kMostLagPerMove;

struct Timed {
    Game game;
    Clock::time_point whiteToMove;              // when Black sent its first move
    std::optional<Clock::time_point> heard[2];  // when each player heard the end
};

int measure(int argc, char** argv) {
    std::string server;
    int games = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--server=", 0) == 0)
            server = arg.substr(9);
        else if (arg.rfind("--games=", 0) == 0)
            games = std::stoi(arg.substr(8));
        else
            fail("unknown option " + arg);
    }
    if (server.empty())
        fail("usage: online_flags --server=PATH [--games=N]");
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    Cluster cluster;
    std::printf("%-40s %10s %10s\n", "flag", "figure", "target");
    {
        Node nodes[2] = {Node(server, cluster.address()), Node(server, cluster.address())};
        std::vector<Timed> table(static_cast<std::size_t>(games));
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (interrupted)
                fail("interrupted");
            Game& game = table[i].game;
            connect(*game.seats[0].client, nodes[i % 2].address());
            connect(*game.seats[1].client, nodes[(i + 1) % 2].address());
            game.seats[0].client->send(Create{SideChoice::White, kControl});
            const Seated created = await<Seated>(*game.seats[0].client);
            game.seats[0].side = created.side;
            game.seats[1].client->send(Join{*created.code});
            game.seats[1].side = await<Seated>(*game.seats[1].client).side;
            await<Start>(*game.seats[0].client);
            await<Start>(*game.seats[1].client);
            // Both first moves; White's clock starts with Black's, so the time is
            // taken as Black sends it: the lateness measured is never less than
            // the true one.
            game.white().client->send(MoveRequest{1, "e5-e4"});
            for (Seat& seat : game.seats) await<MoveMade>(*seat.client);
            table[i].whiteToMove = Clock::now();
            game.black().client->send(MoveRequest{2, "e5-e6"});
            for (Seat& seat : game.seats) await<MoveMade>(*seat.client);
        }

        // Every player read on (so each answers the server's pings) until all have heard.
        std::vector<double> errors;
        int timeEnds = 0;
        const auto giveUp = Clock::now() + kFlagFalls + 60s;
        std::size_t waiting = 2 * table.size();
        while (waiting > 0 && Clock::now() < giveUp) {
            if (interrupted)
                fail("interrupted");
            for (Timed& timed : table) {
                for (int seat = 0; seat < 2; ++seat) {
                    for (const ServerMessage& message : timed.game.seats[seat].client->poll()) {
                        const auto* end = std::get_if<End>(&message);
                        if (!end || timed.heard[seat])
                            continue;
                        timed.heard[seat] = Clock::now();
                        --waiting;
                        if (end->outcome.cause == EndCause::Time)
                            ++timeEnds;
                        const auto late = *timed.heard[seat] - timed.whiteToMove - kFlagFalls;
                        errors.push_back(std::chrono::duration<double, std::milli>(late).count());
                    }
                }
            }
        }
        std::printf("%-40s %10d %10s\n", "timed games on 2 nodes", games, "");
        std::printf("%-40s %10d %10d\n", "players told they lost or won on time", timeEnds,
                    2 * games);
        std::printf("%-40s %10.0f %10s\n", "lateness, median (ms)", percentile(errors, 0.5), "");
        std::printf("%-40s %10.0f %10s\n", "lateness, p99 (ms)", percentile(errors, 0.99),
                    "<= 250");
        std::printf("%-40s %10.0f %10s\n", "lateness, most (ms)", percentile(errors, 1.0), "");
        std::printf("%-40s %10.0f %10s\n", "earliest (ms; never below 0)", percentile(errors, 0.0),
                    ">= 0");
    }  // the nodes stop: the sweep below is measured alone

    // The sweep's cost: the store with that many more games running.
    const std::string database = cluster.address();
    std::unique_ptr<quill::server::GameStore> store = quill::server::openStore(database);
    const std::int64_t now = 1'000'000;
    store->renewNode("bench", now + 1'000'000'000, now);
    for (int i = 0; i < games; ++i) {
        const std::string code = quill::server::newInviteCode();
        const auto id =
            store->createGame(Side::White, code, quill::server::Audience::Private, kDefaultControl,
                              quill::server::tokenHash("w" + std::to_string(i)), "bench", now);
        store->joinByCode(code, quill::server::tokenHash("b" + std::to_string(i)), "bench", now);
        store->submitMove(id, Side::White, 1, "e5-e4", 0, now);
        store->submitMove(id, Side::Black, 2, "e5-e6", 0, now);
    }
    const int sweeps = 50;
    const auto start = Clock::now();
    for (int i = 0; i < sweeps; ++i) store->sweep(now + 1'000 + i, 60'000);
    const double perSweep =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / sweeps;
    std::printf("%-40s %10.2f %10s\n", "one sweep, per 1,000 running games (ms)",
                perSweep * 1000.0 / games, "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return runBenchmark("online_flags", measure, argc, argv);
}
