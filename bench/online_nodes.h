// SPDX-License-Identifier: MIT
#pragma once
// What the online benchmarks share: a PostgreSQL cluster of their own in a
// temporary folder, server nodes started on it, and players' helpers.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "online/client.h"

extern char** environ;

namespace quill::bench {

using namespace quill::online;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Unwinds to main, so that the nodes and the cluster are stopped on the way.
[[noreturn]] inline void fail(const std::string& why) {
    throw std::runtime_error(why);
}

inline volatile std::sig_atomic_t interrupted = 0;

// A benchmark's main: its figures line by line, Ctrl-C or SIGTERM taken as
// a request to stop (the nodes and the cluster are stopped on the way out),
// and a failure said in one line under the benchmark's name.
inline int runBenchmark(const char* name, int (*measure)(int, char**), int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    try {
        return measure(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

inline bool run(const std::string& command) {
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
                                       "--max-per-address=100000", "--games-per-minute=1000000"};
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

// One player of a game, and a game as the benchmarks drive it: one move
// under way at a time.
struct Seat {
    std::unique_ptr<OnlineClient> client = std::make_unique<OnlineClient>();
    Side side = Side::White;
};

struct Game {
    Seat seats[2];  // creator, joiner
    std::int64_t id = 0;
    int ply = 0;  // moves the opponent has seen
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

inline void connect(OnlineClient& client, const std::string& address) {
    std::string why;
    if (!client.connect(address, 10s, &why))
        fail(why);
    client.send(Hello{});
    await<Welcome>(client);
}

// Each side's first move, as soon as the game starts: a game whose first
// moves wait is aborted after 30 s, and the benchmarks seat games for longer.
inline void playFirstMoves(Game& game) {
    const char* moves[] = {"e5-e4", "e5-e6"};
    for (int ply = 1; ply <= 2; ++ply) {
        Seat& mover = ply == 1 ? game.white() : game.black();
        mover.client->send(MoveRequest{ply, moves[ply - 1]});
        for (Seat& seat : game.seats) await<MoveMade>(*seat.client);
    }
    game.ply = 2;
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace quill::bench
