// SPDX-License-Identifier: MIT
// quillmere-server: online Quillmere games over WebSocket, kept in a database.
// Its options are in server/options.cpp.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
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
#include "server/options.h"
#include "server/secrets.h"
#include "server/store.h"
#include "server/store_work.h"
#include "server/web_files.h"
#include "server/websocket.h"

namespace {

using namespace quill::server;

// Runs one node from start to exit. The options and the page are read first; then the store
// workers, the bus, the hub and the socket server are built around one io_context, which this
// thread runs. Bus events, the repeating timers and the stop signal arrive as handlers on that
// loop, so they run one at a time. A stop signal stops the server, the bus and the hub in turn,
// then a short poll ends the loop.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const quill::CommandLine<ServerOptions> commandLine =
        readServerOptions(quill::argumentsOf(argc, argv));
    if (commandLine.action != quill::CommandLineAction::Run) {
        return answerServerCommandLine(commandLine, std::cout, std::cerr);
    }
    const ServerOptions* options = &commandLine.options;
    std::signal(SIGPIPE, SIG_IGN);
    // The page is read once, before anything else starts; a --web folder
    // without one stops the node here.
    WebFiles web;
    try {
        std::optional<std::filesystem::path> chosen;
        if (options->web)
            chosen = *options->web;
        if (const auto folder =
                findWebFolder(chosen, {QUILLMERE_WEB_INSTALLED, QUILLMERE_WEB_BUILT}))
            web = WebFiles::load(*folder);
    } catch (const std::exception& error) {
        std::cerr << "quillmere-server: " << error.what() << "\n";
        return 1;
    }
    try {
        // Declared before everything that keeps a reference to it, so it is destroyed last; the
        // hint of 1 says a single thread runs it.
        boost::asio::io_context io(1);
        // SIGTERM and SIGINT are caught from here on, before the store's
        // threads start and long before the node says it listens: one that
        // comes before the handler below waits for it.
        boost::asio::signal_set signals(io, SIGTERM, SIGINT);
        // The socket thread is this one, running `io`; the store has threads of
        // its own, and so has the bus.
        StoreWorkers workers(
            [&] { return openStore(options->database); }, kStoreWorkers, kLongestStoreQueue,
            [&io](std::function<void()> then) { boost::asio::post(io, std::move(then)); });
        const std::string node = newSeatToken().substr(0, 16);
        std::unique_ptr<NodeBus> bus = openBus(io, options->database);
        // The LL widens the product: 60 seconds become 60000 ms, where a 32-bit int would overflow
        // past 2147483 seconds.
        Hub hub(workers, *bus,
                HubSettings{node, options->graceSeconds * 1000LL, options->gamesPerMinute}, nowMs);
        bus->onEvent([&hub](const std::string& event) {
            // A throw that left this handler would come out of io.run() and end the node, so a
            // failed event is only logged.
            try {
                hub.onEvent(event);
            } catch (const std::exception& error) {
                logLine(std::string("store error: ") + error.what());
            }
        });
        bus->onCatchUp([&hub] { hub.refreshAll(); });
        WebSocketServer server(io, hub, web, options->listen);
        // Outside the inner try that guards later ticks: a throw here reaches the outer catch, and
        // the node exits with status 1 before it says it listens.
        hub.tick();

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
                // Armed again only after the tick returns, even one that threw, so two calls never
                // overlap and the pause counts from the end of the last.
                schedule();
            });
        };
        schedule();

        boost::asio::steady_timer flags(io);
        std::function<void()> watchFlags = [&] {
            flags.expires_after(kFlagCheckInterval);
            flags.async_wait([&](const boost::system::error_code& ec) {
                if (ec)
                    return;
                hub.checkFlags();
                watchFlags();
            });
        };
        watchFlags();

        boost::asio::steady_timer lastCall(io);
        std::chrono::steady_clock::time_point giveUp;
        std::function<void()> waitForClosing = [&] {
            // shutDown() is asked only once no connection is left; past giveUp the loop ends
            // whatever remains. At 20 ms a look, three seconds allow about 150.
            if ((hub.connections() == 0 && hub.shutDown()) ||
                std::chrono::steady_clock::now() >= giveUp) {
                // The flag timer keeps arming itself again, so io.run() would not return without
                // this.
                io.stop();
                return;
            }
            lastCall.expires_after(std::chrono::milliseconds(20));
            lastCall.async_wait([&](const boost::system::error_code& error) {
                if (!error)
                    waitForClosing();
            });
        };
        signals.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec)
                return;
            logLine("stopping: closing every connection");
            server.stop();
            sweep.cancel();
            // On a PostgresBus this ends listening and reconnecting, not sending: an event
            // published after it still goes out while the connection is up.
            bus->stop();
            try {
                hub.shutdown();
            } catch (const std::exception& error) {
                logLine(std::string("store error: ") + error.what());
            }
            // Every connection takes its close frame, or the shutdown time runs out.
            giveUp = std::chrono::steady_clock::now() + kShutdownTime;
            // giveUp must be set before this call: as constructed it is the clock's epoch, already
            // past, and the first look would stop the loop.
            waitForClosing();
        });
        std::printf("quillmere-server listening on %s:%u\n", options->listen.address.c_str(),
                    static_cast<unsigned>(server.port()));
        // Standard output to a pipe or file is normally buffered in full, so without the flush a
        // waiting reader would not see the line.
        std::fflush(stdout);
        logLine("node " + node + " listening on port " + std::to_string(server.port()));
        logLine(web.hasPage() ? "serving the page from " + web.folder().string() + " (" +
                                    std::to_string(web.files().size()) + " files)"
                              : "no page to serve: / says how to build one");
        io.run();
        logLine("stopped");
    } catch (const std::exception& error) {
        std::cerr << "quillmere-server: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
