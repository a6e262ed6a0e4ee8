// The network options as a table: each row gives the arguments and the game a
// Run starts (host or join, where, which side), or what a refusal says.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace quill {
namespace {

using Action = CommandLineAction;

// Feeds argument lists to the command line parser and checks the network settings or the refusal
// that comes back. Each row of kCases becomes one test, which compares the action and the error
// text, and looks at the options themselves only when the row expects a Run. Two further tests go
// past the parser: one follows a clash through answerCommandLine to its exit status and output
// streams, the other searches the help text for the option forms.
struct Case {
    const char* name;
    std::vector<std::string_view> args;
    Action action;
    bool host;  // what a Run starts with
    std::string joinHost;
    // Holds the default port even in a Run without any network option, since the parser is
    // expected to fill it in regardless.
    std::uint16_t port;
    // WhiteTurn also stands for no side given, because the test replaces an absent side with white
    // before comparing.
    GamePhase hostSide;
    // Compared as a whole, so it must be the full message, and it stays empty in rows that expect
    // a Run.
    std::string refusal;  // what a UsageError says
};

// Found by GoogleTest through the namespace of Case, so it must stay beside the type. A failing
// row is then shown by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr std::uint16_t kDefault = net::kDefaultPort;

// Ports run from 1 to 65535, with 0 and 65536 as the refused neighbours. The value of --host is
// optional and taken only after '=', so in "--host 4000" the number is a stray argument, while
// --join needs a value and takes the next one. Whether --side fits is decided once all arguments
// are read, as it may come before --host. In a clash the message has its own order of names:
// --join before --computer still reports '--computer' first.
const Case kCases[] = {
    {"NoNetwork", {}, Action::Run, false, "", kDefault, WhiteTurn, ""},
    {"HostOnTheDefaultPort", {"--host"}, Action::Run, true, "", kDefault, WhiteTurn, ""},
    {"HostOnAPort", {"--host=4000"}, Action::Run, true, "", 4000, WhiteTurn, ""},
    {"HostAsBlack", {"--host", "--side", "black"}, Action::Run, true, "", kDefault,
     BlackTurn, ""},
    {"SideBeforeHost", {"--side=white", "--host=65535"}, Action::Run, true, "", 65535,
     WhiteTurn, ""},
    {"JoinAnAddress", {"--join=127.0.0.1"}, Action::Run, false, "127.0.0.1", kDefault,
     WhiteTurn, ""},
    {"JoinAPort", {"--join", "192.168.1.20:4000"}, Action::Run, false, "192.168.1.20",
     4000, WhiteTurn, ""},
    {"JoinAName", {"--join=game-box.lan:1025"}, Action::Run, false, "game-box.lan", 1025,
     WhiteTurn, ""},
    {"HostsPortIsOnlyJoined", {"--host", "4000"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "unexpected argument '4000'"},
    {"PortZero", {"--host=0"}, Action::UsageError, false, "", kDefault, WhiteTurn,
     "option '--host' does not take '0'"},
    {"PortTooBig", {"--host=65536"}, Action::UsageError, false, "", kDefault, WhiteTurn,
     "option '--host' does not take '65536'"},
    {"PortNotANumber", {"--host=http"}, Action::UsageError, false, "", kDefault, WhiteTurn,
     "option '--host' does not take 'http'"},
    {"PortSigned", {"--host=+80"}, Action::UsageError, false, "", kDefault, WhiteTurn,
     "option '--host' does not take '+80'"},
    {"JoinNeedsAHost", {"--join"}, Action::UsageError, false, "", kDefault, WhiteTurn,
     "option '--join' needs a value"},
    {"JoinEmptyHost", {"--join=:4000"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "option '--join' does not take ':4000'"},
    {"JoinEmptyPort", {"--join=host:"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "option '--join' does not take 'host:'"},
    {"JoinNoSpacesOrSlashes", {"--join=a/b c"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "option '--join' does not take 'a/b c'"},
    {"JoinNoIPv6", {"--join=::1"}, Action::UsageError, false, "", kDefault, WhiteTurn,
     "option '--join' does not take '::1'"},
    {"NoSuchSide", {"--host", "--side", "red"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "option '--side' does not take 'red'"},
    {"SideNeedsHost", {"--side", "black"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "option '--side' needs '--host'"},
    {"TheJoinerHasNoChoice", {"--join=box", "--side", "black"}, Action::UsageError, false,
     "", kDefault, WhiteTurn, "option '--side' needs '--host'"},
    {"HostAndJoin", {"--host", "--join=box"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "options '--host' and '--join' cannot be combined"},
    {"ComputerAndHost", {"--computer", "black", "--host"}, Action::UsageError, false, "",
     kDefault, WhiteTurn, "options '--computer' and '--host' cannot be combined"},
    {"JoinAndComputer", {"--join=box", "--computer=white"}, Action::UsageError, false, "",
     kDefault, WhiteTurn, "options '--computer' and '--join' cannot be combined"},
    {"ReplayAndHost", {"--replay=game.txt", "--host"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "options '--replay' and '--host' cannot be combined"},
    {"EngineAndJoin", {"--join=box", "--engine"}, Action::UsageError, false, "", kDefault,
     WhiteTurn, "options '--engine' and '--join' cannot be combined"},
    {"ANetworkGameIsRecorded", {"--host", "--record=game.txt"}, Action::Run, true, "", kDefault,
     WhiteTurn, ""},
};

class NetworkOptions : public testing::TestWithParam<Case> {};

TEST_P(NetworkOptions, ReadAsTheRowSays) {
    const Case& c = GetParam();
    const CommandLine read = parseCommandLine(c.args);
    EXPECT_EQ(read.action, c.action);
    EXPECT_EQ(read.error, c.refusal);
    // Rows that expect a refusal carry filler in the option fields, which must not be compared.
    if (c.action == Action::Run) {
        EXPECT_EQ(read.options.host, c.host);
        EXPECT_EQ(read.options.joinHost, c.joinHost);
        EXPECT_EQ(read.options.port, c.port);
        // hostSide is optional in the parsed options, so a missing side and an explicit white look
        // the same to this check.
        EXPECT_EQ(read.options.hostSide.value_or(WhiteTurn), c.hostSide);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkOptions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                             return std::string(row.param.name);
                         });

TEST(NetworkOptions, AClashIsAUsageErrorWithStatusTwo) {
    std::ostringstream out;
    std::ostringstream err;
    // Status 2 marks a usage error. The message must go to err and leave out empty, so that a
    // caller reading standard output gets nothing from a failed start.
    EXPECT_EQ(answerCommandLine(parseCommandLine({"--computer=black", "--join=box"}), out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("cannot be combined"), std::string::npos) << err.str();
}

TEST(NetworkOptions, HelpShowsTheFormsAndTheDefaultPort) {
    const std::string usage = usageText();
    // The port is built from the constant, so changing the default without the help text following
    // it fails here.
    const std::string forms[] = {"--host[=PORT]", "--join=HOST[:PORT]", "--side=white|black",
                                 std::to_string(net::kDefaultPort)};
    for (const std::string& shown : forms) {
        EXPECT_NE(usage.find(shown), std::string::npos) << shown << " in\n" << usage;
    }
}

}  // namespace
}  // namespace quill
