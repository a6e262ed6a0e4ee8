// SPDX-License-Identifier: MIT
#pragma once
// quillmere-server's command line, read by the reader the game uses.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "server/limits.h"
#include "server/websocket.h"

namespace quill::server {

// The choices a node runs with.
struct ServerOptions {
    ServerOptions() {
        listen.port = kDefaultPort;
        listen.connectionsPerAddress = kDefaultConnectionsPerAddress;
    }
    ListenSettings listen;
    std::string database = "quillmere-server.db";  // a SQLite file, or postgresql://...
    int graceSeconds = static_cast<int>(kDefaultGrace.count());
    int gamesPerMinute = kDefaultGamesPerMinute;
    // The browser build's folder (--web); without it, where it is installed
    // or built, if anywhere.
    std::optional<std::string> web;
};

// Every option of the server, in the order --help lists them.
const OptionTable<ServerOptions>& serverOptions();

// Reads the arguments after the program name.
CommandLine<ServerOptions> readServerOptions(const std::vector<std::string_view>& args);

// Prints what a command line that does not run the node asks for; returns the exit status.
int answerServerCommandLine(const CommandLine<ServerOptions>& commandLine, std::ostream& out,
                            std::ostream& err);

}  // namespace quill::server
