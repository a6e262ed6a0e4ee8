// SPDX-License-Identifier: MIT
#pragma once
// haproxy started by a test in the foreground on a free loopback port, and
// stopped by its PID however the test ends; and the small helpers around it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "free_port.h"

extern char** environ;

namespace quill::online::testing {

inline bool run(const std::string& command, const std::filesystem::path& log) {
    return std::system((command + " >>" + log.string() + " 2>&1").c_str()) == 0;
}

inline std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The documented haproxy in front of one node: listens on `port` (with
// `bindOptions`, such as TLS, after the address), forwards the client's
// address, and passes everything to the node. Written into `folder`; its path.
inline std::filesystem::path writeHaproxyConfig(const std::filesystem::path& folder, unsigned port,
                                                const std::string& bindOptions, unsigned nodePort) {
    const std::filesystem::path file = folder / "haproxy.cfg";
    std::ofstream out(file);
    out << "global\n"
           "    maxconn 256\n"
           "defaults\n"
           "    mode http\n"
           "    timeout connect 5s\n"
           "    timeout http-request 5s\n"
           "    timeout client 60s\n"
           "    timeout server 60s\n"
           "    timeout tunnel 1h\n"
           "frontend quillmere\n"
           "    bind 127.0.0.1:"
        << port << bindOptions
        << "\n"
           "    option forwardfor\n"
           "    default_backend nodes\n"
           "backend nodes\n"
           "    server first 127.0.0.1:"
        << nodePort << "\n";
    return file;
}

inline bool accepts(unsigned port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return connected;
}

// haproxy in the foreground, stopped by its PID.
class Haproxy {
public:
    Haproxy(const std::filesystem::path& config, const std::filesystem::path& log) {
        std::string program = "/usr/sbin/haproxy", f = "-f", file = config.string(), db = "-db";
        char* argv[] = {program.data(), f.data(), file.data(), db.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Haproxy() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exitStatus_ = status;
        }
        return pid_ > 0;
    }
    int exitStatus() const { return exitStatus_; }

private:
    pid_t pid_ = -1;
    int exitStatus_ = 0;
};

// Waits until haproxy takes connections on `port`; false when it stopped or never did.
inline bool listening(Haproxy& haproxy, unsigned port) {
    for (int tries = 0; tries < 250 && !accepts(port); ++tries) {
        if (!haproxy.running())
            return false;
        usleep(20000);
    }
    return accepts(port);
}

}  // namespace quill::online::testing
