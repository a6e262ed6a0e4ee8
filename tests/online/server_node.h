// SPDX-License-Identifier: MIT
#pragma once
// A quillmere-server process started by a test on a free loopback port and
// stopped by its PID however the test ends, and a headless player on it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "online/client.h"
#include "online/game_tracker.h"

extern char** environ;

namespace quill::online::testing {

using namespace std::chrono_literals;

// A generous bound that only stops a hung test.
constexpr std::chrono::milliseconds kPatience = 10s;

class ServerNode {
public:
    // Starts the server in `folder` with `options`; fails the test when it does not come up.
    // With `descriptors`, the server may open no more files than that (prlimit);
    // with `log`, its log lines go to that file rather than the test's own.
    ServerNode(const std::filesystem::path& folder, std::vector<std::string> options,
               int descriptors = 0, const std::filesystem::path& log = {}) {
        start(folder, options, descriptors, log);
    }
    ~ServerNode() { kill(SIGKILL); }
    ServerNode(const ServerNode&) = delete;
    ServerNode& operator=(const ServerNode&) = delete;

    unsigned port() const { return port_; }
    std::string address() const { return "ws://127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return pid_; }

    // Sends `signal` and waits for the process; its exit status (-1 if not running).
    int kill(int signal) {
        this->signal(signal);
        return wait();
    }
    void signal(int signal) {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }
    int wait() {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    void start(const std::filesystem::path& folder, std::vector<std::string> options,
               int descriptors, const std::filesystem::path& log) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        std::vector<std::string> words;
        if (descriptors > 0) {
            // prlimit sets the limit and becomes the server: the PID stays the server's.
            const std::string limit = std::to_string(descriptors);
            words = {"/usr/bin/prlimit", "--nofile=" + limit + ":" + limit, "--"};
        }
        words.insert(words.end(), {QUILLMERE_SERVER, "--listen=127.0.0.1:0"});
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        if (!log.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        }
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        ASSERT_EQ(spawned, 0) << "cannot start " << argv[0];
        // The first line says where it listens: "quillmere-server listening on 127.0.0.1:PORT".
        std::string line;
        char c = 0;
        while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(pipeEnds[0]);
        const auto colon = line.rfind(':');
        ASSERT_NE(colon, std::string::npos) << "the server did not come up: '" << line << "'";
        port_ = static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
    }

    pid_t pid_ = -1;
    unsigned port_ = 0;
};

// A headless player: a connection and what it knows of its game.
struct Player {
    OnlineClient client;
    GameTracker game;

    // Connects and says hello.
    void enter(const std::string& address) {
        std::string why;
        ASSERT_TRUE(client.connect(address, kPatience, &why)) << why;
        client.send(Hello{});
        expect<Welcome>();
    }

    // The next message, which must be an M; the tracker takes it in.
    template <typename M>
    M expect() {
        const auto message = client.next(kPatience);
        if (!message) {
            ADD_FAILURE() << "no message came; the connection "
                          << (client.isOpen() ? "is open" : "ended: ") << client.closeReason();
            return M{};
        }
        EXPECT_TRUE(game.take(*message)) << encode(*message);
        const M* found = std::get_if<M>(&*message);
        if (!found) {
            ADD_FAILURE() << "unexpected message " << encode(*message);
            return M{};
        }
        return *found;
    }

    // The next message must be error `code`.
    void expectError(const std::string& code) { EXPECT_EQ(expect<Error>().code, code); }

    // Waits until the server closes the connection; its close code.
    int expectClosed() {
        while (client.isOpen()) {
            if (!client.next(kPatience) && client.isOpen()) {
                ADD_FAILURE() << "the server kept the connection open";
                return 0;
            }
        }
        return client.closeCode();
    }
};

// A folder of its own for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/quillmere-online-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quill::online::testing
