// SPDX-License-Identifier: MIT
// One game's store call held up on a node: does it hold up the others?
// One node on PostgreSQL (a cluster of its own), many games on it; the
// benchmark takes the row lock of one game from outside the server (a
// transaction of its own holding SELECT ... FOR UPDATE) for a while and
// sends that game's move meanwhile, which waits for the lock. The other
// games go on moving at the offered rate throughout. Prints a table: the
// other games' moves made a second and their move round trip (the mover's
// send to the opponent's receipt; median, 99th percentile, longest) in
// spells with no game held and with the game held, taken in turns, and how
// long the held game's move took.
//   online_stall --server=PATH [--games=50] [--rate=200] [--holds=3] [--hold=2]

#include <cstdio>
#include <functional>
#include <pqxx/pqxx>
#include <string>
#include <thread>
#include <vector>

#include "online_nodes.h"

using namespace quill::bench;

namespace {

bool anyWaiting(const std::vector<Game>& table) {
    return std::any_of(table.begin(), table.end(), [](const Game& game) { return game.waiting; });
}

// One move under way per game, offered round the table at `rate` a second
// until `until`, or with `offering` false only the moves under way awaited;
// each move's round trip goes into `latencies`. `alongside` runs after each
// round, to watch other clients.
void drive(std::vector<Game>& table, int rate, Clock::time_point until,
           std::vector<double>& latencies, const std::function<void()>& alongside,
           bool offering = true) {
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto nextSend = Clock::now();
    std::size_t cursor = 0;
    while (Clock::now() < until && (offering || anyWaiting(table))) {
        if (interrupted)
            fail("interrupted");
        for (std::size_t looked = 0; offering && Clock::now() >= nextSend && looked < table.size();
             ++looked) {
            Game& game = table[cursor];
            cursor = (cursor + 1) % table.size();
            if (game.waiting)
                continue;
            Seat& mover = game.ply % 2 == 0 ? game.white() : game.black();
            game.waiting = true;
            game.sent = Clock::now();
            mover.client->send(MoveRequest{game.ply + 1, game.ply % 2 == 0 ? "e5-e4" : "e5-e6"});
            nextSend += interval;
            looked = 0;
        }
        bool heard = false;
        for (Game& game : table) {
            for (Seat& seat : game.seats) {
                for (const ServerMessage& message : seat.client->poll()) {
                    heard = true;
                    const auto* made = std::get_if<MoveMade>(&message);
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
        alongside();
        // A quiet round leaves the cores to the node and the database.
        if (!heard)
            std::this_thread::sleep_for(100us);
    }
}

void seatGame(Game& game, const std::string& address) {
    connect(*game.seats[0].client, address);
    connect(*game.seats[1].client, address);
    game.seats[0].client->send(Create{SideChoice::Random});
    const Seated created = await<Seated>(*game.seats[0].client);
    game.seats[0].side = created.side;
    game.id = created.game;
    game.seats[1].client->send(Join{*created.code});
    game.seats[1].side = await<Seated>(*game.seats[1].client).side;
    await<Start>(*game.seats[0].client);
    await<Start>(*game.seats[1].client);
    playFirstMoves(game);
}

void row(const std::string& what, std::vector<double> latencies, double seconds,
         const std::string& held) {
    double longest = 0;
    for (double value : latencies) longest = std::max(longest, value);
    std::printf("%-24s %9.0f %10.1f %9.1f %9.1f   %s\n", what.c_str(),
                static_cast<double>(latencies.size()) / seconds, percentile(latencies, 0.5),
                percentile(latencies, 0.99), longest, held.c_str());
}

int measure(int argc, char** argv) {
    std::string server;
    int games = 50, rate = 200, holds = 3;
    double hold = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--server=", 0) == 0)
            server = arg.substr(9);
        else if (arg.rfind("--games=", 0) == 0)
            games = std::stoi(arg.substr(8));
        else if (arg.rfind("--rate=", 0) == 0)
            rate = std::stoi(arg.substr(7));
        else if (arg.rfind("--holds=", 0) == 0)
            holds = std::stoi(arg.substr(8));
        else if (arg.rfind("--hold=", 0) == 0)
            hold = std::stod(arg.substr(7));
        else
            fail("unknown option " + arg);
    }
    if (server.empty() || games < 1 || rate < 1 || holds < 1 || hold <= 0)
        fail("usage: online_stall --server=PATH [--games=N] [--rate=R] [--holds=N] [--hold=S]");

    Cluster cluster;
    Node node(server, cluster.address());
    std::vector<Game> table(static_cast<std::size_t>(games));
    for (Game& game : table) seatGame(game, node.address());
    Game held;
    seatGame(held, node.address());
    pqxx::connection outside(cluster.address());

    const auto span =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(hold));
    std::printf(
        "one node on PostgreSQL, %d games moving at %d moves/s offered; game %lld held "
        "%.1f s at a time\n\n",
        games, rate, static_cast<long long>(held.id), hold);
    std::printf("%-24s %9s %10s %9s %9s   %s\n", "", "moves/s", "median ms", "p99 ms", "max ms",
                "the held game's move");
    // Each round a spell with no game held, then one with the game held: a
    // change in the machine's load falls on both alike.
    std::vector<double> free, during;
    for (int h = 1; h <= holds; ++h) {
        // A spell's moves count in it, however late they arrive.
        std::vector<double> quiet;
        drive(table, rate, Clock::now() + span, quiet, [] {});
        drive(
            table, rate, Clock::now() + 10s, quiet, [] {}, false);
        row("none held, round " + std::to_string(h), quiet, hold, "");
        free.insert(free.end(), quiet.begin(), quiet.end());

        std::vector<double> latencies;
        pqxx::work lock(outside);
        lock.exec_params("SELECT id FROM games WHERE id = $1 FOR UPDATE", held.id);
        const auto from = Clock::now();
        Seat& mover = held.ply % 2 == 0 ? held.white() : held.black();
        held.sent = from;
        held.waiting = true;
        mover.client->send(MoveRequest{held.ply + 1, held.ply % 2 == 0 ? "e5-e4" : "e5-e6"});
        double heldMs = -1;
        auto watchHeld = [&] {
            for (Seat& seat : held.seats) {
                for (const ServerMessage& message : seat.client->poll()) {
                    const auto* made = std::get_if<MoveMade>(&message);
                    if (made && held.waiting && made->ply == held.ply + 1 &&
                        (made->ply % 2 == 1) == (seat.side == Side::Black)) {
                        heldMs = std::chrono::duration<double, std::milli>(Clock::now() - held.sent)
                                     .count();
                        held.ply = made->ply;
                        held.waiting = false;
                    } else if (const auto* error = std::get_if<Error>(&message)) {
                        fail("error " + error->code + " for the held game");
                    }
                }
            }
        };
        drive(table, rate, from + span, latencies, watchHeld);
        lock.commit();  // the held game's move goes through now
        drive(table, rate, Clock::now() + 10s, latencies, watchHeld, false);
        const auto deadline = Clock::now() + 10s;
        while (held.waiting && Clock::now() < deadline) {
            watchHeld();
            std::this_thread::sleep_for(100us);
        }
        if (anyWaiting(table) || held.waiting)
            fail("a move never came");
        char heldText[64];
        std::snprintf(heldText, sizeof heldText, "%.0f ms", heldMs);
        row("held, round " + std::to_string(h), latencies, hold, heldText);
        during.insert(during.end(), latencies.begin(), latencies.end());
    }
    row("none held, all rounds", free, hold * holds, "");
    row("held, all rounds", during, hold * holds, "");
    const double p99 = percentile(during, 0.99);
    std::printf("\nother games' p99 while one game is held: %.1f ms (target <= 50 ms: %s)\n", p99,
                p99 <= 50 ? "met" : "not met");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return runBenchmark("online_stall", measure, argc, argv);
}
