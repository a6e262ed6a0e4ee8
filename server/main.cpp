// SPDX-License-Identifier: MIT
// quillmere-server: online Quillmere games over WebSocket, kept in a database.
//   quillmere-server [--listen=ADDR:PORT] [--database=FILE|postgresql://...]
//                    [--grace=SECONDS] [--max-per-address=N] [--games-per-minute=N]
//                    [--trust-proxy]

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "server/bus.h"
#include "server/hub.h"
#include "server/limits.h"
#include "server/log.h"
#include "server/node_bus.h"
#include "server/secrets.h"
#include "server/store.h"
#include "server/store_work.h"
#include "server/websocket.h"

namespace {

using namespace quill::server;

constexpr const char* kUsage =
    "usage: quillmere-server [--listen=ADDR:PORT] [--database=FILE|postgresql://...]\n"
    "                        [--grace=SECONDS] [--max-per-address=N] [--games-per-minute=N]\n"
    "                        [--trust-proxy]\n";

struct Options {
    ListenSettings listen;
    std::string database = "quillmere-server.db";
    int graceSeconds = static_cast<int>(kDefaultGrace.count());
    int gamesPerMinute = kDefaultGamesPerMinute;
};

std::optional<int> wholeNumber(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<Options> readOptions(int argc, char** argv, std::string& why) {
    Options options;
    options.listen.port = 27316;
    options.listen.connectionsPerAddress = kDefaultConnectionsPerAddress;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (name == "--listen" && eq != std::string::npos) {
            const auto colon = value.rfind(':');
            const auto port = colon == std::string::npos
                                  ? std::nullopt
                                  : wholeNumber(value.substr(colon + 1), 0, 65535);
            if (!port || colon == 0) {
                why = "--listen takes ADDRESS:PORT";
                return std::nullopt;
            }
            options.listen.address = value.substr(0, colon);
            if (options.listen.address.size() > 2 && options.listen.address.front() == '[') {
                options.listen.address =
                    options.listen.address.substr(1, options.listen.address.size() - 2);
            }
            options.listen.port = static_cast<unsigned short>(*port);
        } else if (name == "--database" && !value.empty()) {
            options.database = value;
        } else if (name == "--grace" && wholeNumber(value, 1, 86400)) {
            options.graceSeconds = *wholeNumber(value, 1, 86400);
        } else if (name == "--max-per-address" && wholeNumber(value, 1, 100000)) {
            options.listen.connectionsPerAddress = *wholeNumber(value, 1, 100000);
        } else if (name == "--games-per-minute" && wholeNumber(value, 1, 1000000)) {
            options.gamesPerMinute = *wholeNumber(value, 1, 1000000);
        } else if (arg == "--trust-proxy") {
            options.listen.trustProxy = true;
        } else {
            why = "unknown or malformed option '" + arg + "'";
            return std::nullopt;
        }
    }
    return options;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string why;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    const auto options = readOptions(argc, argv, why);
    if (!options) {
        std::cerr << "quillmere-server: " << why << "\n" << kUsage;
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        boost::asio::io_context io(1);
        // The socket thread is this one, running `io`; the store has threads of
        // its own, and so has the bus.
        StoreWorkers workers(
            [&] { return openStore(options->database); }, kStoreWorkers, kLongestStoreQueue,
            [&io](std::function<void()> then) { boost::asio::post(io, std::move(then)); });
        const std::string node = newSeatToken().substr(0, 16);
        std::unique_ptr<NodeBus> bus = openBus(io, options->database);
        Hub hub(workers, *bus,
                HubSettings{node, options->graceSeconds * 1000LL, options->gamesPerMinute}, nowMs);
        bus->onEvent([&hub](const std::string& event) {
            try {
                hub.onEvent(event);
            } catch (const std::exception& error) {
                logLine(std::string("store error: ") + error.what());
            }
        });
        bus->onCatchUp([&hub] { hub.refreshAll(); });
        WebSocketServer server(io, hub, options->listen);
        hub.tick();
        std::printf("quillmere-server listening on %s:%u\n", options->listen.address.c_str(),
                    static_cast<unsigned>(server.port()));
        std::fflush(stdout);
        logLine("node " + node + " listening on port " + std::to_string(server.port()));

        boost::asio::steady_timer sweep(io);
        std::function<void()> schedule = [&] {
            sweep.expires_after(kSweepInterval);
            sweep.async_wait([&](const boost::system::error_code& ec) {
                if (ec)
                    return;
                try {
                    hub.tick();
                } catch (const std::exception& error) {
                    logLine(std::string("store error: ") + error.what());
                }
                schedule();
            });
        };
        schedule();

        boost::asio::steady_timer lastCall(io);
        std::chrono::steady_clock::time_point giveUp;
        std::function<void()> waitForClosing = [&] {
            if ((hub.connections() == 0 && hub.shutDown()) ||
                std::chrono::steady_clock::now() >= giveUp) {
                io.stop();
                return;
            }
            lastCall.expires_after(std::chrono::milliseconds(20));
            lastCall.async_wait([&](const boost::system::error_code& error) {
                if (!error)
                    waitForClosing();
            });
        };
        boost::asio::signal_set signals(io, SIGTERM, SIGINT);
        signals.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec)
                return;
            logLine("stopping: closing every connection");
            server.stop();
            sweep.cancel();
            bus->stop();
            try {
                hub.shutdown();
            } catch (const std::exception& error) {
                logLine(std::string("store error: ") + error.what());
            }
            // Every connection takes its close frame, or the shutdown time runs out.
            giveUp = std::chrono::steady_clock::now() + kShutdownTime;
            waitForClosing();
        });
        io.run();
        logLine("stopped");
    } catch (const std::exception& error) {
        std::cerr << "quillmere-server: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
