// SPDX-License-Identifier: MIT
// Load on quillmere-server: many simulated players on two nodes sharing one
// PostgreSQL (a cluster of its own in a temporary folder). Prints the games
// held at once, server memory per idle connection, and for each offered
// move rate the moves made a second and the move-to-opponent latency
// (median and 99th percentile); then the highest rate whose 99th percentile
// stays under 100 ms.
//   online_load --server=PATH [--games=1000] [--seconds=10] [--rates=100,250,500,1000]

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "online/client.h"

extern char** environ;

namespace {

using namespace quill::online;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Unwinds to main, so that the nodes and the cluster are stopped on the way.
[[noreturn]] void fail(const std::string& why) {
    throw std::runtime_error(why);
}

volatile std::sig_atomic_t interrupted = 0;

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A PostgreSQL cluster in a temporary folder, as "nobody" when run as root.
struct Cluster {
    std::filesystem::path folder;
    std::string bin, as;
    unsigned port = 0;

    Cluster() {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
            if (std::filesystem::exists(entry.path() / "bin/initdb"))
                bin = (entry.path() / "bin").string();
        }
        if (bin.empty())
            fail("no PostgreSQL server in /usr/lib/postgresql");
        char pattern[] = "/tmp/quillmere-load-XXXXXX";
        folder = mkdtemp(pattern);
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                fail("cannot use nobody");
            as = "runuser -u nobody -- ";
        }
        port = 20000 + static_cast<unsigned>(getpid() % 20000);
        const std::string log = " >>" + (folder / "commands.log").string() + " 2>&1";
        if (!run("cd / && " + as + bin + "/initdb -D " + folder.string() +
                 "/data -A trust -U quillmere --no-sync" + log)) {
            fail("initdb failed");
        }
        if (!run("cd / && " + as + bin + "/pg_ctl -D " + folder.string() + "/data -o '-p " +
                 std::to_string(port) + " -k " + folder.string() +
                 " -c listen_addresses=127.0.0.1 -c max_connections=100"
                 " -c synchronous_commit=off' -l " +
                 folder.string() + "/server.log -w start" + log)) {
            fail("pg_ctl start failed");
        }
    }
    ~Cluster() {
        run("cd / && " + as + bin + "/pg_ctl -D " + folder.string() +
            "/data -m fast -w stop >/dev/null 2>&1");
        std::filesystem::remove_all(folder);
    }
    std::string address() const {
        return "postgresql://quillmere@127.0.0.1:" + std::to_string(port) + "/postgres";
    }
};

struct Node {
    pid_t pid = -1;
    unsigned port = 0;

    Node(const std::string& server, const std::string& database) {
        int ends[2];
        if (pipe(ends) != 0)
            fail("pipe");
        std::vector<std::string> words{server, "--listen=127.0.0.1:0", "--database=" + database,
                                       "--max-per-address=100000"};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            fail("cannot start " + server);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        std::string line;
        char c = 0;
        while (read(ends[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(ends[0]);
        const auto colon = line.rfind(':');
        if (colon == std::string::npos)
            fail("the server did not come up");
        port = static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
    }
    ~Node() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string address() const { return "ws://127.0.0.1:" + std::to_string(port); }
    long rssKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string word;
        while (status >> word) {
            if (word == "VmRSS:") {
                long kib = 0;
                status >> kib;
                return kib;
            }
        }
        return 0;
    }
};

struct Seat {
    std::unique_ptr<OnlineClient> client = std::make_unique<OnlineClient>();
    Side side = Side::White;
};

struct Game {
    Seat seats[2];  // creator, joiner
    int ply = 0;    // moves the opponent has seen
    bool waiting = false;
    Clock::time_point sent;
    Seat& white() { return seats[0].side == Side::White ? seats[0] : seats[1]; }
    Seat& black() { return seats[0].side == Side::White ? seats[1] : seats[0]; }
};

template <typename M>
M await(OnlineClient& client) {
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        const auto message = client.next(1s);
        if (!message) {
            if (!client.isOpen())
                fail("a connection ended: " + client.closeReason());
            continue;
        }
        if (const M* found = std::get_if<M>(&*message))
            return *found;
        if (const auto* error = std::get_if<Error>(&*message))
            fail("error " + error->code);
    }
    fail("no answer in 30 s");
}

void connect(OnlineClient& client, const std::string& address) {
    std::string why;
    if (!client.connect(address, 10s, &why))
        fail(why);
    client.send(Hello{});
    await<Welcome>(client);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int measure(int argc, char** argv);

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    try {
        return measure(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "online_load: %s\n", error.what());
        return 1;
    }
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
            rates.clear();
            std::stringstream list(arg.substr(8));
            for (std::string rate; std::getline(list, rate, ',');) rates.push_back(std::stoi(rate));
        } else
            fail("unknown option " + arg);
    }
    if (server.empty())
        fail("usage: online_load --server=PATH [--games=N] [--seconds=S] [--rates=R,R...]");
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    Cluster cluster;
    Node nodes[2] = {Node(server, cluster.address()), Node(server, cluster.address())};
    const long before = nodes[0].rssKiB() + nodes[1].rssKiB();

    std::vector<Game> table(static_cast<std::size_t>(games));
    const auto seating = Clock::now();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (interrupted)
            fail("interrupted");
        Game& game = table[i];
        connect(*game.seats[0].client, nodes[i % 2].address());
        connect(*game.seats[1].client, nodes[(i + 1) % 2].address());
        game.seats[0].client->send(Create{SideChoice::Random});
        const Seated created = await<Seated>(*game.seats[0].client);
        game.seats[0].side = created.side;
        game.seats[1].client->send(Join{*created.code});
        game.seats[1].side = await<Seated>(*game.seats[1].client).side;
        await<Start>(*game.seats[0].client);
        await<Start>(*game.seats[1].client);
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
                if (game.waiting)
                    continue;
                Seat& mover = game.ply % 2 == 0 ? game.white() : game.black();
                game.waiting = true;
                game.sent = Clock::now();
                mover.client->send(
                    MoveRequest{game.ply + 1, game.ply % 2 == 0 ? "e5-e4" : "e5-e6"});
                nextSend += interval;
                looked = 0;
            }
            for (Game& game : table) {
                for (Seat& seat : game.seats) {
                    for (const ServerMessage& message : seat.client->poll()) {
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
        }
        const double made = static_cast<double>(latencies.size()) / seconds;
        const double p99 = percentile(latencies, 0.99);
        std::printf("%10d %12.0f %12.1f %12.1f\n", rate, made, percentile(latencies, 0.5), p99);
        if (p99 <= 100 && made >= 0.95 * rate)
            best = rate;
        // Let the moves still under way arrive before the next rate.
        const auto drain = Clock::now() + 2s;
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
