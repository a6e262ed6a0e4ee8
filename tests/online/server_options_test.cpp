// SPDX-License-Identifier: MIT
// quillmere-server's command line as a table: the arguments, and the settings
// the node starts with, or why it refuses them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/limits.h"
#include "server/options.h"

namespace quill::server {
namespace {

using Action = CommandLineAction;

// One command line and what is expected of it. The member defaults describe a server started
// without options, so a row stops at the last member it changes but must spell out each one before
// that. Rows are filled by position: a member added in the middle would shift the values of the
// longer rows.
struct Case {
    const char* name;
    std::vector<std::string_view> args;
    Action action = Action::Run;
    std::string refusal = "";  // what a UsageError says
    std::string address = "0.0.0.0";
    unsigned port = kDefaultPort;
    std::string database = "quillmere-server.db";
    int grace = static_cast<int>(kDefaultGrace.count());
    int perAddress = kDefaultConnectionsPerAddress;
    int gamesPerMinute = kDefaultGamesPerMinute;
    bool trustProxy = false;
    // No value means that --web was not given, which differs from an empty folder name:
    // "NoEmptyWeb" expects that to be refused.
    std::optional<std::string> web = std::nullopt;
    // Listed in the form expected after reading, not as typed: the "Origins" row wants the host in
    // lower case and the final slash gone, and "TheLastOriginCounts" wants port 443 dropped, which
    // https implies.
    std::vector<std::string> origins = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Fills the first four members and leaves the settings at their defaults, which the test does not
// compare for a refused command line.
Case refused(const char* name, std::vector<std::string_view> args, std::string why) {
    return {name, std::move(args), Action::UsageError, std::move(why)};
}

// The names become parts of test names, so they must differ and keep to letters, digits and
// underscores. Several limits are tested on both sides of their edge: port 65535 is taken and
// 65536 refused, a grace of 86400 taken and 86401 refused, 1000000 games a minute taken and
// 1000001 refused. "GraceNotTooLong" has the value 1, which "SmallestLimits" accepts, so there it
// is the ten digits that must be refused.
const Case kCases[] = {
    {"Defaults", {}},
    {"Listen", {"--listen=127.0.0.1:0"}, Action::Run, "", "127.0.0.1", 0},
    {"ListenAsTwoWords", {"--listen", "10.0.0.5:4000"}, Action::Run, "", "10.0.0.5", 4000},
    {"ListenIPv6", {"--listen=[::1]:65535"}, Action::Run, "", "::1", 65535},
    {"TheLastListenCounts",
     {"--listen=10.0.0.5:1", "--listen=127.0.0.1:2"},
     Action::Run,
     "",
     "127.0.0.1",
     2},
    {"Postgres",
     {"--database=postgresql://quill@db/games"},
     Action::Run,
     "",
     "0.0.0.0",
     kDefaultPort,
     "postgresql://quill@db/games"},
    {"Limits",
     {"--grace=86400", "--max-per-address=100000", "--games-per-minute=1000000", "--trust-proxy"},
     Action::Run,
     "",
     "0.0.0.0",
     kDefaultPort,
     "quillmere-server.db",
     86400,
     100000,
     1000000,
     true},
    {"SmallestLimits",
     {"--grace=1", "--max-per-address=1", "--games-per-minute=1"},
     Action::Run,
     "",
     "0.0.0.0",
     kDefaultPort,
     "quillmere-server.db",
     1,
     1,
     1},
    {"Web",
     {"--web", "/srv/quillmere/web"},
     Action::Run,
     "",
     "0.0.0.0",
     kDefaultPort,
     "quillmere-server.db",
     static_cast<int>(kDefaultGrace.count()),
     kDefaultConnectionsPerAddress,
     kDefaultGamesPerMinute,
     false,
     "/srv/quillmere/web"},
    {"Origins",
     {"--origin=https://Games.Example.org/,http://192.0.2.7:27316"},
     Action::Run,
     "",
     "0.0.0.0",
     kDefaultPort,
     "quillmere-server.db",
     static_cast<int>(kDefaultGrace.count()),
     kDefaultConnectionsPerAddress,
     kDefaultGamesPerMinute,
     false,
     std::nullopt,
     {"https://games.example.org", "http://192.0.2.7:27316"}},
    {"TheLastOriginCounts",
     {"--origin=https://old.example.org", "--origin", "https://games.example.org:443"},
     Action::Run,
     "",
     "0.0.0.0",
     kDefaultPort,
     "quillmere-server.db",
     static_cast<int>(kDefaultGrace.count()),
     kDefaultConnectionsPerAddress,
     kDefaultGamesPerMinute,
     false,
     std::nullopt,
     {"https://games.example.org"}},
    {"Help", {"--help"}, Action::PrintHelp},
    {"ShortHelp", {"-h"}, Action::PrintHelp},
    {"HelpAfterAnOption", {"--trust-proxy", "--help"}, Action::PrintHelp},
    {"Version", {"--version"}, Action::PrintVersion},
    refused("ListenNoPort", {"--listen=127.0.0.1"}, "option '--listen' does not take '127.0.0.1'"),
    refused("ListenNoAddress", {"--listen=:80"}, "option '--listen' does not take ':80'"),
    refused("ListenPortTooBig", {"--listen=h:65536"}, "option '--listen' does not take 'h:65536'"),
    refused("ListenNeedsAValue", {"--listen"}, "option '--listen' needs a value"),
    refused("NoEmptyDatabase", {"--database="}, "option '--database' does not take ''"),
    refused("NoEmptyWeb", {"--web="}, "option '--web' does not take ''"),
    refused("NoGrace", {"--grace=0"}, "option '--grace' does not take '0'"),
    refused("GraceUpToADay", {"--grace=86401"}, "option '--grace' does not take '86401'"),
    refused("GraceDigitsOnly", {"--grace=+5"}, "option '--grace' does not take '+5'"),
    refused("GraceNotTooLong", {"--grace=0000000001"},
            "option '--grace' does not take '0000000001'"),
    refused("NoConnections", {"--max-per-address=0"},
            "option '--max-per-address' does not take '0'"),
    refused("TooManyGames", {"--games-per-minute=1000001"},
            "option '--games-per-minute' does not take '1000001'"),
    refused("NoEmptyOrigin", {"--origin="}, "option '--origin' does not take ''"),
    refused("OriginWithAPath", {"--origin=https://games.example.org/play"},
            "option '--origin' does not take 'https://games.example.org/play'"),
    refused("OriginNotWebSocket", {"--origin=wss://games.example.org"},
            "option '--origin' does not take 'wss://games.example.org'"),
    refused("NoEmptyOriginInTheList", {"--origin=https://games.example.org,"},
            "option '--origin' does not take 'https://games.example.org,'"),
    refused("FlagTakesNoValue", {"--trust-proxy=yes"}, "option '--trust-proxy' takes no value"),
    refused("UnknownOption", {"--port=1"}, "unknown option '--port'"),
    refused("NoOperands", {"games.db"}, "unexpected argument 'games.db'"),
    refused("TheGamesOptionsAreNotTheServers", {"--no-music"}, "unknown option '--no-music'"),
};

class ServerOptionsTable : public testing::TestWithParam<Case> {};

TEST_P(ServerOptionsTable, ReadAsTheRowSays) {
    const Case& c = GetParam();
    // The arguments start after the program's own name, as the empty list of "Defaults" shows.
    const CommandLine<ServerOptions> read = readServerOptions(c.args);
    EXPECT_EQ(read.action, c.action);
    // Compared for every row, so a command line that is accepted must also leave the error empty.
    EXPECT_EQ(read.error, c.refusal);
    // Settings are compared only when the server is to start. "HelpAfterAnOption" passes
    // --trust-proxy while its row still holds the default false, so the comparison would make no
    // sense there.
    if (c.action == Action::Run) {
        EXPECT_EQ(read.options.listen.address, c.address);
        EXPECT_EQ(read.options.listen.port, c.port);
        EXPECT_EQ(read.options.database, c.database);
        EXPECT_EQ(read.options.graceSeconds, c.grace);
        EXPECT_EQ(read.options.listen.connectionsPerAddress, c.perAddress);
        EXPECT_EQ(read.options.gamesPerMinute, c.gamesPerMinute);
        EXPECT_EQ(read.options.listen.trustProxy, c.trustProxy);
        EXPECT_EQ(read.options.web, c.web);
        EXPECT_EQ(read.options.listen.origins, c.origins);
    }
}

// Each row runs as a test of its own, such as
// Table/ServerOptionsTable.ReadAsTheRowSays/ListenIPv6, and can be picked by that name.
INSTANTIATE_TEST_SUITE_P(Table, ServerOptionsTable, testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quill::server
