// SPDX-License-Identifier: MIT
// A whole game through haproxy with TLS on the loopback, as docs/ONLINE.md
// deploys it: a test certificate authority made here, a server certificate
// it signs, haproxy ending TLS in front of a node, and two players on wss://.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>

#include "game_support.h"

namespace quill::online::testing {
namespace {

bool run(const std::string& command, const std::filesystem::path& log) {
    return std::system((command + " >>" + log.string() + " 2>&1").c_str()) == 0;
}

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

bool accepts(unsigned port) {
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

TEST(Tls, AGameThroughHaproxy) {
    TempFolder folder;
    const auto log = folder.path() / "commands.log";
    const std::string dir = folder.path().string();
    // The test authority, and a certificate for localhost and 127.0.0.1 that it signs.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ASSERT_TRUE(run("openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + dir +
                        "/ca.pem -days 2 -subj '/CN=Quillmere test authority'",
                    log));
    ASSERT_TRUE(run("openssl req" + ec + " -keyout " + dir + "/server.key -out " + dir +
                        "/server.csr -subj '/CN=localhost'",
                    log));
    {
        std::ofstream extensions(folder.path() / "san.ext");
        extensions << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    }
    ASSERT_TRUE(run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " +
                        dir + "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/san.ext -out " +
                        dir + "/server.crt",
                    log));
    {
        std::ofstream pem(folder.path() / "server.pem");
        pem << textOf(folder.path() / "server.crt") << textOf(folder.path() / "server.key");
    }

    ServerNode first(folder.path(), {"--trust-proxy"});
    const unsigned port = freePort();
    std::string config = R"(
global
    maxconn 256
defaults
    mode http
    timeout connect 5s
    timeout client 60s
    timeout server 60s
    timeout tunnel 1h
frontend quillmere
    bind 127.0.0.1:@PORT@ ssl crt @DIR@/server.pem
    option forwardfor
    default_backend nodes
backend nodes
    server first 127.0.0.1:@FIRST@
)";
    config.replace(config.find("@PORT@"), 6, std::to_string(port));
    config.replace(config.find("@DIR@"), 5, dir);
    config.replace(config.find("@FIRST@"), 7, std::to_string(first.port()));
    {
        std::ofstream out(folder.path() / "haproxy.cfg");
        out << config;
    }
    Haproxy haproxy(folder.path() / "haproxy.cfg", folder.path() / "haproxy.log");
    for (int tries = 0; tries < 250 && !accepts(port); ++tries) {
        ASSERT_TRUE(haproxy.running()) << "haproxy stopped with status " << haproxy.exitStatus()
                                       << ": " << textOf(folder.path() / "haproxy.log");
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(accepts(port));

    // A client that does not know the test authority refuses the certificate.
    OnlineClient stranger;
    std::string why;
    EXPECT_FALSE(stranger.connect("wss://localhost:" + std::to_string(port), kPatience, &why));
    EXPECT_NE(why.find("TLS"), std::string::npos) << why;

    const std::string address = "wss://localhost:" + std::to_string(port);
    Player white, black;
    white.client.trustCertificates(dir + "/ca.pem");
    black.client.trustCertificates(dir + "/ca.pem");
    seatByCode(white, address, black, address);
    quill::testing::RulesModel model;
    play(white, black, kWhiteWins, model);
    for (Player* player : {&white, &black}) {
        EXPECT_EQ(player->expect<End>().outcome, (Outcome{Result::White, EndCause::Win}));
    }
}

}  // namespace
}  // namespace quill::online::testing
