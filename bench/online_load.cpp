// SPDX-License-Identifier: MIT
// Load on quillmere-server: many simulated players on two nodes sharing one
// PostgreSQL (a cluster of its own in a temporary folder). Prints the games
// held at once, server memory per idle connection, and for each offered
// move rate the moves made a second and the move-to-opponent latency
// (median and 99th percentile); then the highest rate whose 99th percentile
// stays under 100 ms.
//   online_load --server=PATH [--games=1000] [--seconds=10] [--rates=100,250,500,1000]

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "online_nodes.h"

using namespace quill::bench;

// Seats a table of two-player games across two server nodes and plays them all from one thread,
// which alternates between sending the moves that are due and polling the connections. Whether a
// move is under way, when it was sent and how many have arrived live in the Game itself, so the
// table passes from one offered rate to the next, with a pause between to let late moves land.
// Memory is read before the first connection and again once the seated games have gone idle, ahead
// of any load. Failures are thrown, so the nodes and the cluster are torn down on the way out.
int measure(int argc, char** argv);

int main(int argc, char** argv) {
    return runBenchmark("online_load", measure, argc, argv);
}

int measure(int argc, char** argv) {
    std::string server;
    int games = 1000;
    double seconds = 10;
    std::vector<int> rates{100, 250, 500, 1000};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--server=", 0) == 0)
            server = arg.substr(9);
        else if (arg.rfind("--games=", 0) == 0)
            games = std::stoi(arg.substr(8));
        else if (arg.rfind("--seconds=", 0) == 0)
            seconds = std::stod(arg.substr(10));
        else if (arg.rfind("--rates=", 0) == 0) {
            // The option replaces the default rates instead of adding to them. Text that is not a
            // number makes stoi throw, which ends the run with exit status 1.
            rates.clear();
            std::stringstream list(arg.substr(8));
            for (std::string rate; std::getline(list, rate, ',');) rates.push_back(std::stoi(rate));
        } else
            fail("unknown option " + arg);
    }
    if (server.empty())
        fail("usage: online_load --server=PATH [--games=N] [--seconds=S] [--rates=R,R...]");
    // Each connection needs a descriptor here, 2000 for 1000 games. The soft limit is raised
    // before the nodes are spawned because a child process inherits it, and they hold the other
    // ends.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // Declared before the nodes so that it is destroyed after them: the nodes stop while their
    // database is still up.
    Cluster cluster;
    Node nodes[2] = {Node(server, cluster.address()), Node(server, cluster.address())};
    const long before = nodes[0].rssKiB() + nodes[1].rssKiB();

    std::vector<Game> table(static_cast<std::size_t>(games));
    const auto seating = Clock::now();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (interrupted)
            fail("interrupted");
        Game& game = table[i];
        // Game 0 has its creator on node 0 and its joiner on node 1, game 1 the reverse. Every
        // game thus spans both nodes, and each node carries the same number of connections.
        connect(*game.seats[0].client, nodes[i % 2].address());
        connect(*game.seats[1].client, nodes[(i + 1) % 2].address());
        game.seats[0].client->send(Create{SideChoice::Random});
        const Seated created = await<Seated>(*game.seats[0].client);
        // The side was left to the server, so it is taken from the reply; white() and black()
        // depend on it to pick the mover.
        game.seats[0].side = created.side;
        game.seats[1].client->send(Join{*created.code});
        game.seats[1].side = await<Seated>(*game.seats[1].client).side;
        await<Start>(*game.seats[0].client);
        await<Start>(*game.seats[1].client);
        playFirstMoves(game);
    }
    const double seatingSeconds = std::chrono::duration<double>(Clock::now() - seating).count();
    // Let the nodes settle with every connection idle, then weigh them.
    const auto settle = Clock::now() + 2s;
    while (Clock::now() < settle) {
        for (Game& game : table) {
            for (Seat& seat : game.seats) seat.client->poll();
        }
    }
    const long after = nodes[0].rssKiB() + nodes[1].rssKiB();
    const int connections = 2 * games;
    std::printf("games held at once:        %d (%d connections on 2 nodes, seated in %.1f s)\n",
                games, connections, seatingSeconds);
    std::printf("node memory:               %ld KiB before, %ld KiB with every connection idle\n",
                before, after);
    // The rise covers the seated games as well as their sockets: 40000 KiB more over 2000
    // connections prints as 20.0.
    std::printf("memory per idle connection: %.1f KiB\n",
                static_cast<double>(after - before) / static_cast<double>(connections));
    std::printf("\n%10s %12s %12s %12s\n", "offered/s", "moves/s", "median ms", "p99 ms");

    int best = 0;
    for (const int rate : rates) {
        std::vector<double> latencies;
        const auto interval =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds));
        // The first move is due at once, and the following ones every 1/rate seconds, 4 ms apart
        // at 250 a second.
        auto nextSend = start;
        std::size_t cursor = 0;
        while (Clock::now() < end) {
            if (interrupted)
                fail("interrupted");
            // Offer the moves that are due, each to the next game not waiting for one.
            for (std::size_t looked = 0; Clock::now() >= nextSend && looked < table.size();
                 ++looked) {
                Game& game = table[cursor];
                cursor = (cursor + 1) % table.size();
                // A game has one move under way at most, so it is passed over until the opponent
                // has received the last one.
                if (game.waiting)
                    continue;
                // ply counts completed moves, so an even count means White is next: after 2 moves,
                // move 3 is White's.
                Seat& mover = game.ply % 2 == 0 ? game.white() : game.black();
                game.waiting = true;
                game.sent = Clock::now();
                mover.client->send(
                    MoveRequest{game.ply + 1, game.ply % 2 == 0 ? "e5-e4" : "e5-e6"});
                // Counted from the time the move was due, not from now, so a slow round is made up
                // by several sends in a row and the offered rate holds.
                nextSend += interval;
                // The loop's own increment turns this into 1, so the search goes on through the
                // other games and stops short of the one just sent to.
                looked = 0;
            }
            for (Game& game : table) {
                for (Seat& seat : game.seats) {
                    for (const ServerMessage& message : seat.client->poll()) {
                        const auto* made = std::get_if<MoveMade>(&message);
                        // Both players are told of a move, but the latency ends at the one who did
                        // not make it. Move 3 is odd, hence White's, and counts only at Black's
                        // seat.
                        const bool toOpponent =
                            made && (made->ply % 2 == 1) == (seat.side == Side::Black);
                        if (toOpponent && game.waiting && made->ply == game.ply + 1) {
                            latencies.push_back(
                                std::chrono::duration<double, std::milli>(Clock::now() - game.sent)
                                    .count());
                            game.ply = made->ply;
                            game.waiting = false;
                        } else if (const auto* error = std::get_if<Error>(&message)) {
                            fail("error " + error->code);
                        }
                    }
                }
            }
        }
        // Only moves that arrived within the timed span count; those picked up while draining do
        // not.
        const double made = static_cast<double>(latencies.size()) / seconds;
        const double p99 = percentile(latencies, 0.99);
        std::printf("%10d %12.0f %12.1f %12.1f\n", rate, made, percentile(latencies, 0.5), p99);
        // A low p99 is not enough: at 250 a second at least 237.5 moves a second must also have
        // arrived. This also rules out a rate with no arrivals, whose percentile is 0.
        if (p99 <= 100 && made >= 0.95 * rate)
            best = rate;
        // Let the moves still under way arrive before the next rate.
        const auto drain = Clock::now() + 2s;
        // Nothing is timed here. A game still waiting after 2 s keeps its flag, and the next rate
        // passes over it until its move arrives.
        while (Clock::now() < drain) {
            bool busy = false;
            for (Game& game : table) {
                for (Seat& seat : game.seats) {
                    for (const ServerMessage& message : seat.client->poll()) {
                        const auto* moved = std::get_if<MoveMade>(&message);
                        if (moved && game.waiting && moved->ply == game.ply + 1 &&
                            (moved->ply % 2 == 1) == (seat.side == Side::Black)) {
                            game.ply = moved->ply;
                            game.waiting = false;
                        }
                    }
                }
                busy = busy || game.waiting;
            }
            if (!busy)
                break;
        }
    }
    std::printf("\nhighest offered rate with p99 <= 100 ms: %d moves/s\n", best);
    return 0;
}
