// SPDX-License-Identifier: MIT
#include "server/options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "server/origin.h"

namespace quill::server {
namespace {

// Turns the server's command line into a ServerOptions value. One table ties each option to its
// help text and to a setter, which answers false to refuse a value; -h carries an action in place
// of a setter. The same table is handed to the reader and to the code that answers help and
// errors, so both follow a change made to it.
const Program kServer = {
    "quillmere-server",
    "quillmere-server (Quillmere)",
    "Online Quillmere games over WebSocket, kept in a SQLite file or in a\n"
    "PostgreSQL database that several servers share; the browser version is\n"
    "served over plain HTTP on the same port.\n",
};

// Digits only, from `low` to `high`, into `number`.
bool readNumber(std::string_view text, int low, int high, int& number) {
    // Nine digits at most keep std::stoi within an int: 999999999 fits, while ten digits might
    // throw. A sign or a space is refused as well, not being a digit.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const int value = std::stoi(std::string(text));
    if (value < low || value > high) {
        return false;
    }
    // Written only after the range check, so a refused value leaves the option as it was.
    number = value;
    return true;
}

// ADDRESS:PORT, an IPv6 address in brackets; port 0 picks a free one.
bool setListen(ServerOptions& options, std::string_view value) {
    // The last colon separates the port, because an IPv6 address has colons of its own:
    // "[::1]:8000" splits into "[::1]" and "8000".
    const std::size_t colon = value.rfind(':');
    int port = 0;
    if (colon == std::string_view::npos || colon == 0 ||
        !readNumber(value.substr(colon + 1), 0, 65535, port)) {
        return false;
    }
    std::string_view address = value.substr(0, colon);
    if (address.size() > 2 && address.front() == '[') {
        // Takes the brackets off, so "[::1]" is stored as "::1".
        address = address.substr(1, address.size() - 2);
    }
    options.listen.address = std::string(address);
    options.listen.port = static_cast<unsigned short>(port);
    return true;
}

// An empty value is refused through the result, though it has been stored by then.
bool setDatabase(ServerOptions& options, std::string_view value) {
    options.database = std::string(value);
    return !value.empty();
}

bool setWeb(ServerOptions& options, std::string_view value) {
    options.web = std::string(value);
    return !value.empty();
}

// ORIGIN[,ORIGIN...], each as normalOrigin takes it; the last --origin counts.
bool setOrigins(ServerOptions& options, std::string_view value) {
    std::vector<std::string> origins;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find(',', start), value.size());
        const auto origin = normalOrigin(value.substr(start, end - start));
        if (!origin)
            return false;
        origins.push_back(*origin);
        start = end + 1;
    }
    // Replaces the list as a whole and only once each origin has been read, so a bad one changes
    // nothing.
    options.listen.origins = std::move(origins);
    return true;
}

// The value goes unread: this option is a plain switch.
bool trustProxy(ServerOptions& options, std::string_view) {
    options.listen.trustProxy = true;
    return true;
}

std::string byDefault(const std::string& help, long long value) {
    return help + " (" + std::to_string(value) + " by default)";
}

}  // namespace

// Built on the first call and kept until the program ends. The help texts made at run time are
// statics declared before the table, so they exist before it and outlive it.
const OptionTable<ServerOptions>& serverOptions() {
    static const std::string listenHelp =
        "where to listen (0.0.0.0:" + std::to_string(kDefaultPort) + " by default; port 0: any)";
    static const std::string graceHelp =
        byDefault("seconds a dropped player's seat is held", kDefaultGrace.count());
    static const std::string perAddressHelp =
        byDefault("game connections one address may hold", kDefaultConnectionsPerAddress);
    static const std::string gamesHelp =
        byDefault("games one address may create a minute", kDefaultGamesPerMinute);
    static const OptionTable<ServerOptions> table = {
        {"--listen", "ADDR:PORT", listenHelp, setListen},
        {"--database", "FILE|URL", "SQLite FILE or postgresql:// URL (quillmere-server.db)",
         setDatabase},
        {"--grace", "SECONDS", graceHelp,
         [](ServerOptions& options, std::string_view value) {
             // From one second to one day.
             return readNumber(value, 1, 86400, options.graceSeconds);
         }},
        {"--max-per-address", "N", perAddressHelp,
         [](ServerOptions& options, std::string_view value) {
             return readNumber(value, 1, 100000, options.listen.connectionsPerAddress);
         }},
        {"--games-per-minute", "N", gamesHelp,
         [](ServerOptions& options, std::string_view value) {
             return readNumber(value, 1, 1000000, options.gamesPerMinute);
         }},
        {"--trust-proxy", "", "take client addresses from the proxy's X-Forwarded-For", trustProxy},
        {"--web", "DIR", "the browser build to serve on the same port (the installed one)", setWeb},
        {"--origin", "URL[,URL]",
         "the page's public addresses: a page by another name may not play", setOrigins},
        {"-h", "", "the same as --help", nullptr, 0, 0, false, CommandLineAction::PrintHelp},
    };
    return table;
}

CommandLine<ServerOptions> readServerOptions(const std::vector<std::string_view>& args) {
    return readCommandLine(args, serverOptions());
}

int answerServerCommandLine(const CommandLine<ServerOptions>& commandLine, std::ostream& out,
                            std::ostream& err) {
    return answerCommandLine(kServer, serverOptions(), commandLine, out, err);
}

}  // namespace quill::server
