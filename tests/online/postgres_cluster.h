// SPDX-License-Identifier: MIT
#pragma once
// A PostgreSQL cluster of the test's own, in a temporary folder, on a free
// loopback port: made with initdb, started and stopped with pg_ctl, as the
// user "nobody" when the tests run as root (PostgreSQL refuses root).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "free_port.h"

namespace quill::online::testing {

class PostgresCluster {
public:
    PostgresCluster() {
        bin_ = findBin();
        if (bin_.empty()) {
            why_ = "no PostgreSQL server programs in /usr/lib/postgresql";
            return;
        }
        char pattern[] = "/tmp/quillmere-pg-XXXXXX";
        folder_ = mkdtemp(pattern);
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                why_ = "cannot hand the cluster's folder to nobody";
                return;
            }
            as_ = "runuser -u nobody -- ";
        }
        port_ = freePort();
        if (!runs(bin_ + "/initdb -D " + data() +
                  " -A trust -U quillmere -E UTF8 --no-sync --no-instructions")) {
            why_ = "initdb failed; see " + (folder_ / "commands.log").string();
            return;
        }
        start();
    }

    ~PostgresCluster() {
        if (started_)
            runs(bin_ + "/pg_ctl -D " + data() + " -m immediate -w stop");
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    bool ok() const { return started_; }
    const std::string& why() const { return why_; }
    unsigned port() const { return port_; }

    // Stops the server as an administrator would: every connection is ended.
    bool stop() {
        if (started_ && runs(bin_ + "/pg_ctl -D " + data() + " -m fast -w -t 60 stop"))
            started_ = false;
        return !started_;
    }

    // Starts it, again on the same port and data; true once it takes connections.
    bool start() {
        const std::string settings =
            "-p " + std::to_string(port_) + " -k " + folder_.string() +
            " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
            " -c full_page_writes=off -c max_connections=200";
        if (!runs(bin_ + "/pg_ctl -D " + data() + " -o '" + settings + "' -l " +
                  (folder_ / "server.log").string() + " -w -t 60 start")) {
            why_ = "pg_ctl start failed; see " + (folder_ / "server.log").string();
            return false;
        }
        started_ = true;
        return true;
    }

    // A new empty database; its address for --database.
    std::string newDatabase() {
        const std::string name = "games" + std::to_string(++databases_);
        EXPECT_TRUE(runs(bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) +
                         " -U quillmere " + name));
        return "postgresql://quillmere@127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    static std::string findBin() {
        std::string best;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const auto bin = entry.path() / "bin";
            if (std::filesystem::exists(bin / "initdb") && bin.string() > best)
                best = bin.string();
        }
        return best;
    }

    std::string data() const { return (folder_ / "data").string(); }

    // Runs a command (as nobody when root), its output kept in the folder's log.
    bool runs(const std::string& command) {
        const std::string line =
            "cd / && " + as_ + command + " >>" + (folder_ / "commands.log").string() + " 2>&1";
        return std::system(line.c_str()) == 0;
    }

    std::string bin_;
    std::filesystem::path folder_;
    std::string as_;
    unsigned port_ = 0;
    bool started_ = false;
    std::string why_;
    int databases_ = 0;
};

// One cluster for the whole test program, made on first use, stopped at exit.
inline PostgresCluster& sharedCluster() {
    static PostgresCluster cluster;
    return cluster;
}

}  // namespace quill::online::testing
