// SPDX-License-Identifier: MIT
// The command line as tables: each row gives the arguments and what the game
// must make of them (the options a run starts with, or why it refuses), and
// what it then prints where, with which exit status.

#include "app/options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill {
namespace {

using Action = CommandLineAction;
using engine::Level;

// Stands for no computer side. columnsOf leaves the same empty optional for replays, the engine
// and network games, so rows of those modes pass it here too.
constexpr std::optional<GamePhase> kTwoPlayers = std::nullopt;
// Default of the port column both here and in ModeColumns. The two must agree: a mode without a
// port, such as a local game, is still compared on this column.
constexpr std::uint16_t kDefault = net::kDefaultPort;

// A row: the arguments, what the game makes of them and, for a Run, the
// options it starts with, a column for each option's effect. Columns left out
// keep the game's defaults, so a new option adds a column at the end.
struct Case {
    // Becomes part of the test's name through rowName, so it may hold only letters, digits and
    // underscores and must be unique within its table. GoogleTest rejects other names when it
    // registers the tests.
    const char* name;
    // Without the program name. The views point at string literals, which live as long as the
    // program, so the static table may keep them.
    std::vector<std::string_view> args;
    // Compared for every row, as is the refusal. The columns from music on are compared only when
    // this is Run.
    Action action;
    // Stays empty for help and version as well as for a Run, and the test then expects an empty
    // error.
    std::string refusal = "";  // what a UsageError says
    bool music = true;
    std::optional<GamePhase> computer = kTwoPlayers;
    Level level = Level::Normal;
    std::string record = "";
    std::string replay = "";
    bool engine = false;
    bool host = false;
    // Empty means the game joins nobody. A refused command line such as --join=:4000 never gets as
    // far as this column.
    std::string joinHost = "";
    std::uint16_t port = kDefault;
    // WhiteTurn also covers a command line with no --side, because the test replaces a missing
    // side with it. The join rows therefore pass WhiteTurn although the joiner chooses no side.
    GamePhase hostSide = WhiteTurn;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Names each row in the test output.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
    // Works for any row type with a name member that converts to a string, so the three tables of
    // this file share it.
    return row.param.name;
}

// Rows fill the columns by position, so a row that sets a late column spells out all those before
// it: Engine passes seven values after Action::Run to reach engine = true. The order of names in a
// clash is not that of the arguments: --engine --computer white is refused as '--computer' and
// '--engine'. Reading stops at the first answer, so --help --bogus prints help while --bogus
// --help is refused, and a separate value is taken whatever it looks like, so --level --help
// refuses '--help' as a level.
const Case kCases[] = {
    // Flags, and how the reading ends.
    {"NoArgumentsTwoPlayersWithMusic", {}, Action::Run},
    {"NoMusic", {"--no-music"}, Action::Run, "", false},
    {"NoMusicTwice", {"--no-music", "--no-music"}, Action::Run, "", false},
    {"Help", {"--help"}, Action::PrintHelp},
    {"Version", {"--version"}, Action::PrintVersion},
    {"HelpAfterAnOption", {"--no-music", "--help"}, Action::PrintHelp},
    {"TheFirstOfHelpAndVersionAnswers", {"--version", "--help"}, Action::PrintVersion},
    {"HelpEndsTheReading", {"--help", "--bogus"}, Action::PrintHelp},
    {"UnknownOption", {"--bogus"}, Action::UsageError, "unknown option '--bogus'"},
    {"UnknownOptionBeforeHelp",
     {"--bogus", "--help"},
     Action::UsageError,
     "unknown option '--bogus'"},
    {"UnknownAfterNoMusic",
     {"--no-music", "--bogus"},
     Action::UsageError,
     "unknown option '--bogus'"},
    {"NoShortForms", {"-h"}, Action::UsageError, "unknown option '-h'"},
    {"NamesAreWhole", {"--no"}, Action::UsageError, "unknown option '--no'"},
    {"NamesAreLowerCase", {"--HELP"}, Action::UsageError, "unknown option '--HELP'"},
    {"GlutOptionsAreNotTheGames",
     {"-display", ":0"},
     Action::UsageError,
     "unknown option '-display'"},
    {"NoOperands", {"board"}, Action::UsageError, "unexpected argument 'board'"},
    {"NoEmptyArgument", {""}, Action::UsageError, "unexpected argument ''"},
    {"FlagsTakeNoValue",
     {"--no-music=yes"},
     Action::UsageError,
     "option '--no-music' takes no value"},
    {"HelpTakesNoValue", {"--help=all"}, Action::UsageError, "option '--help' takes no value"},

    // Options that take a value: the computer's side and its level.
    {"ComputerBlack", {"--computer", "black"}, Action::Run, "", true, BlackTurn},
    {"ComputerWhiteJoined", {"--computer=white"}, Action::Run, "", true, WhiteTurn},
    {"EasyLevel",
     {"--computer", "black", "--level", "easy"},
     Action::Run,
     "",
     true,
     BlackTurn,
     Level::Easy},
    {"LevelBeforeComputer",
     {"--level=hard", "--computer", "white"},
     Action::Run,
     "",
     true,
     WhiteTurn,
     Level::Hard},
    {"NormalByName",
     {"--computer", "white", "--level", "normal"},
     Action::Run,
     "",
     true,
     WhiteTurn,
     Level::Normal},
    {"TheLastSideCounts",
     {"--computer", "white", "--computer=black"},
     Action::Run,
     "",
     true,
     BlackTurn},
    {"TheLastLevelCounts",
     {"--level=hard", "--level", "easy"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Easy},
    {"LevelWithoutComputerStaysTwoPlayers",
     {"--level", "easy"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Easy},
    {"WithNoMusic", {"--no-music", "--computer", "black"}, Action::Run, "", false, BlackTurn},
    {"HelpAfterComputer", {"--computer", "black", "--help"}, Action::PrintHelp},
    {"HelpAfterALevelAndItsValue", {"--level", "easy", "--help"}, Action::PrintHelp},
    {"ComputerNeedsASide", {"--computer"}, Action::UsageError, "option '--computer' needs a value"},
    {"LevelNeedsAValue",
     {"--computer", "black", "--level"},
     Action::UsageError,
     "option '--level' needs a value"},
    {"NoSuchSide",
     {"--computer", "red"},
     Action::UsageError,
     "option '--computer' does not take 'red'"},
    {"SidesAreLowerCase",
     {"--computer", "Black"},
     Action::UsageError,
     "option '--computer' does not take 'Black'"},
    {"BothIsNoSide",
     {"--computer=both"},
     Action::UsageError,
     "option '--computer' does not take 'both'"},
    {"EmptyJoinedValue",
     {"--computer="},
     Action::UsageError,
     "option '--computer' does not take ''"},
    {"TheNextArgumentIsTheValue",
     {"--level", "--help"},
     Action::UsageError,
     "option '--level' does not take '--help'"},
    {"NoSuchLevel",
     {"--level", "expert"},
     Action::UsageError,
     "option '--level' does not take 'expert'"},
    {"LevelsAreWords", {"--level=2"}, Action::UsageError, "option '--level' does not take '2'"},

    // Records, replays and the engine protocol, and what cannot go together.
    {"Record",
     {"--record", "game.txt"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "game.txt"},
    {"RecordAgainstTheComputer",
     {"--computer=black", "--record=my game"},
     Action::Run,
     "",
     true,
     BlackTurn,
     Level::Normal,
     "my game"},
    {"Replay",
     {"--replay=game.txt", "--no-music"},
     Action::Run,
     "",
     false,
     kTwoPlayers,
     Level::Normal,
     "",
     "game.txt"},
    {"Engine",
     {"--engine", "--level", "hard"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Hard,
     "",
     "",
     true},
    {"RecordNeedsAFile", {"--record="}, Action::UsageError, "option '--record' does not take ''"},
    {"ReplayNeedsAFile", {"--replay"}, Action::UsageError, "option '--replay' needs a value"},
    {"EngineTakesNoValue", {"--engine=on"}, Action::UsageError, "option '--engine' takes no value"},
    {"EngineOpensNoWindowForTheComputer",
     {"--engine", "--computer", "white"},
     Action::UsageError,
     "options '--computer' and '--engine' cannot be combined"},
    {"EngineRecordsNothing",
     {"--record", "a", "--engine"},
     Action::UsageError,
     "options '--record' and '--engine' cannot be combined"},
    {"EngineReplaysNothing",
     {"--engine", "--replay=a"},
     Action::UsageError,
     "options '--replay' and '--engine' cannot be combined"},
    {"ReplayIsNoComputerGame",
     {"--replay", "a", "--computer", "black"},
     Action::UsageError,
     "options '--computer' and '--replay' cannot be combined"},
    {"ReplayRecordsNothing",
     {"--replay", "a", "--record", "b"},
     Action::UsageError,
     "options '--record' and '--replay' cannot be combined"},
    {"HelpBeforeAClash", {"--replay", "a", "--computer", "black", "--help"}, Action::PrintHelp},

    // Network play: hosting or joining, where, and which side; and what cannot go with it.
    {"HostOnTheDefaultPort",
     {"--host"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "",
     "",
     false,
     true,
     "",
     kDefault,
     WhiteTurn},
    {"HostOnAPort",
     {"--host=4000"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "",
     "",
     false,
     true,
     "",
     4000,
     WhiteTurn},
    {"HostAsBlack",
     {"--host", "--side", "black"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "",
     "",
     false,
     true,
     "",
     kDefault,
     BlackTurn},
    {"SideBeforeHost",
     {"--side=white", "--host=65535"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "",
     "",
     false,
     true,
     "",
     65535,
     WhiteTurn},
    {"JoinAnAddress",
     {"--join=127.0.0.1"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "",
     "",
     false,
     false,
     "127.0.0.1",
     kDefault,
     WhiteTurn},
    {"JoinAPort",
     {"--join", "192.168.1.20:4000"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "",
     "",
     false,
     false,
     "192.168.1.20",
     4000,
     WhiteTurn},
    {"JoinAName",
     {"--join=game-box.lan:1025"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "",
     "",
     false,
     false,
     "game-box.lan",
     1025,
     WhiteTurn},
    {"HostsPortIsOnlyJoined", {"--host", "4000"}, Action::UsageError, "unexpected argument '4000'"},
    {"PortZero", {"--host=0"}, Action::UsageError, "option '--host' does not take '0'"},
    {"PortTooBig", {"--host=65536"}, Action::UsageError, "option '--host' does not take '65536'"},
    {"PortNotANumber", {"--host=http"}, Action::UsageError, "option '--host' does not take 'http'"},
    {"PortSigned", {"--host=+80"}, Action::UsageError, "option '--host' does not take '+80'"},
    {"JoinNeedsAHost", {"--join"}, Action::UsageError, "option '--join' needs a value"},
    {"JoinEmptyHost",
     {"--join=:4000"},
     Action::UsageError,
     "option '--join' does not take ':4000'"},
    {"JoinEmptyPort",
     {"--join=host:"},
     Action::UsageError,
     "option '--join' does not take 'host:'"},
    {"JoinNoSpacesOrSlashes",
     {"--join=a/b c"},
     Action::UsageError,
     "option '--join' does not take 'a/b c'"},
    {"JoinNoIPv6", {"--join=::1"}, Action::UsageError, "option '--join' does not take '::1'"},
    {"NoSuchSideToHost",
     {"--host", "--side", "red"},
     Action::UsageError,
     "option '--side' does not take 'red'"},
    {"SideNeedsHost",
     {"--side", "black"},
     Action::UsageError,
     "option '--side' needs '--host' or '--invite'"},
    {"TheJoinerHasNoChoice",
     {"--join=box", "--side", "black"},
     Action::UsageError,
     "option '--side' needs '--host' or '--invite'"},
    {"HostAndJoin",
     {"--host", "--join=box"},
     Action::UsageError,
     "options '--host' and '--join' cannot be combined"},
    {"ComputerAndHost",
     {"--computer", "black", "--host"},
     Action::UsageError,
     "options '--computer' and '--host' cannot be combined"},
    {"JoinAndComputer",
     {"--join=box", "--computer=white"},
     Action::UsageError,
     "options '--computer' and '--join' cannot be combined"},
    {"ReplayAndHost",
     {"--replay=game.txt", "--host"},
     Action::UsageError,
     "options '--replay' and '--host' cannot be combined"},
    {"EngineAndJoin",
     {"--join=box", "--engine"},
     Action::UsageError,
     "options '--engine' and '--join' cannot be combined"},
    {"ANetworkGameIsRecorded",
     {"--host", "--record=game.txt"},
     Action::Run,
     "",
     true,
     kTwoPlayers,
     Level::Normal,
     "game.txt",
     "",
     false,
     true,
     "",
     kDefault,
     WhiteTurn},
};

// The mode as the rows' columns show it.
struct ModeColumns {
    // Empty for two players at one board, and for every mode that is not a local game.
    std::optional<GamePhase> computer;
    std::string replay;
    bool engine = false;
    bool host = false;
    std::string joinHost;
    // Starts at the same default as the row's column, so only HostGame and JoinGame can move it.
    std::uint16_t port = kDefault;
};

// Flattens the variant so that one set of comparisons serves all rows. At most one branch runs,
// and the fields it leaves alone keep defaults equal to those of Case, so a row that turns hosting
// on also checks that replay, engine and join stayed off. A mode without a branch, such as
// OnlineGame, comes out like a two-player game; the online rows therefore have their own table and
// look at the mode directly.
ModeColumns columnsOf(const Mode& mode) {
    ModeColumns columns;
    // get_if gives null when the variant holds another alternative, which is what lets the chain
    // fall through to the next one.
    if (const auto* local = std::get_if<LocalGame>(&mode)) {
        columns.computer = local->computer;
    } else if (const auto* replay = std::get_if<ReplayGame>(&mode)) {
        columns.replay = replay->path;
    } else if (std::holds_alternative<EngineProtocol>(mode)) {
        // Only the kind of mode matters here, as no column takes a value from it.
        columns.engine = true;
    } else if (const auto* host = std::get_if<HostGame>(&mode)) {
        columns.host = true;
        // For a bare --host this must already be the default port, since the row
        // HostOnTheDefaultPort expects kDefault.
        columns.port = host->port;
    } else if (const auto* join = std::get_if<JoinGame>(&mode)) {
        // The address and the port arrive separately: --join=game-box.lan:1025 gives
        // "game-box.lan" here and 1025 below.
        columns.joinHost = join->host;
        columns.port = join->port;
    }
    return columns;
}

// Empty, as it only ties the parameter type to a suite name. The instantiated tests run as
// Table/GameOptions, so they do not collide with the plain TEST below that uses the name
// GameOptions.
class GameOptions : public testing::TestWithParam<Case> {};

// Each row is one test of its own, so a failure names the row and the others still run.
TEST_P(GameOptions, ReadAsTheRowSays) {
    const Case& c = GetParam();
    const CommandLine<Options> read = parseCommandLine(c.args);
    EXPECT_EQ(read.action, c.action);
    EXPECT_EQ(read.error, c.refusal);
    // Rows that end in help, version or a refusal leave the later columns at their defaults and
    // promise nothing about them. HelpAfterAnOption, for one, has music = true in its row although
    // --no-music comes before --help.
    if (c.action == Action::Run) {
        const ModeColumns mode = columnsOf(read.options.mode);
        EXPECT_EQ(read.options.music, c.music);
        EXPECT_EQ(mode.computer, c.computer);
        EXPECT_EQ(read.options.level, c.level);
        EXPECT_EQ(read.options.recordPath, c.record);
        EXPECT_EQ(mode.replay, c.replay);
        EXPECT_EQ(mode.engine, c.engine);
        EXPECT_EQ(mode.host, c.host);
        EXPECT_EQ(mode.joinHost, c.joinHost);
        EXPECT_EQ(mode.port, c.port);
        // The side is kept beside the mode, not in it, and stays empty when --side is not given.
        // Filling in WhiteTurn lets the rows without --side pass with the column's default.
        EXPECT_EQ(read.options.side.value_or(WhiteTurn), c.hostSide);
    }
}

// Builds one test per row, named like Table/GameOptions.ReadAsTheRowSays/NoMusic, so a single row
// can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, GameOptions, testing::ValuesIn(kCases), rowName<Case>);

// Checks the overload that main's arguments fit, which has to drop the first entry and stop at
// argc.
TEST(GameOptions, ArgcAndArgvSkipTheProgramName) {
    // The program name is deliberately an option: if it were read, the action would be PrintHelp
    // instead of Run. The closing null matches what main receives and is not counted in argc.
    const char* argv[] = {"--help", "--no-music", nullptr};
    EXPECT_EQ(parseCommandLine(2, argv).action, Action::Run);
    EXPECT_FALSE(parseCommandLine(2, argv).options.music);
    // With argc 1 only the program name counts. --no-music still stands in the array behind it, so
    // music staying on shows that the reading stops at argc and not at the null pointer.
    EXPECT_EQ(parseCommandLine(1, argv).action, Action::Run);
    EXPECT_TRUE(parseCommandLine(1, argv).options.music);
}

// Online play: the server, how the game is found, the CA to trust; and what
// cannot go with it.
struct OnlineCase {
    const char* name;
    std::vector<std::string_view> args;
    std::string refusal;  // empty: the game runs
    std::string online = "";
    bool invite = false;
    // The code in its normal form, upper case without the dash: k7qx2-m9rtw is expected as
    // K7QX2M9RTW.
    std::string code = "";
    std::string caFile = "";
    // Unlike hostSide in Case this stays optional, so a row can tell no side given from white
    // asked for.
    std::optional<GamePhase> side = std::nullopt;
    // Empty when no --clock was given. The string member online above does not get in the way of
    // the namespace here, because a name before :: is looked up only among namespaces and types.
    std::optional<online::TimeControl> clock = std::nullopt;
    bool watchable = false;
};

void PrintTo(const OnlineCase& c, std::ostream* os) {
    *os << c.name;
}

// A clock is minutes, then seconds: 3+2 is three minutes and two seconds, and "0.5 0", with a
// space for the plus, is thirty seconds and none. 0+0 and 181+0 are refused as values. Where two
// clashes apply, the table fixes which one is reported: with --code, --invite and --computer
// together, it is '--computer' and '--online'. A missing need is reported when nothing clashes, so
// --host --invite says that '--invite' needs '--online'.
const OnlineCase kOnlineCases[] = {
    {"Seek", {"--online=ws://127.0.0.1:27316"}, "", "ws://127.0.0.1:27316"},
    {"SeekWithAPath",
     {"--online", "wss://play.example.org/quill"},
     "",
     "wss://play.example.org/quill"},
    {"SeekIPv6NoPort", {"--online=ws://[::1]/"}, "", "ws://[::1]/"},
    {"Invite", {"--online=ws://h:1", "--invite"}, "", "ws://h:1", true},
    {"InviteAsBlack",
     {"--invite", "--side=black", "--online=ws://h:1"},
     "",
     "ws://h:1",
     true,
     "",
     "",
     BlackTurn},
    {"CodeAnyCaseWithDash",
     {"--online=ws://h:1", "--code=k7qx2-m9rtw"},
     "",
     "ws://h:1",
     false,
     "K7QX2M9RTW"},
    {"CaFile",
     {"--online=wss://h", "--ca-file", "/tmp/ca.pem"},
     "",
     "wss://h",
     false,
     "",
     "/tmp/ca.pem"},
    {"OnlineIsRecorded", {"--online=ws://h:1", "--record=game.txt"}, "", "ws://h:1"},
    {"SeekOnAClock",
     {"--online=ws://h:1", "--clock=3+2"},
     "",
     "ws://h:1",
     false,
     "",
     "",
     std::nullopt,
     online::TimeControl{std::chrono::minutes(3), std::chrono::seconds(2)}},
    {"InviteOnAClockFromThePage",
     {"--online=ws://h:1", "--invite", "--clock=0.5 0"},
     "",
     "ws://h:1",
     true,
     "",
     "",
     std::nullopt,
     online::TimeControl{std::chrono::seconds(30), std::chrono::seconds(0)}},
    {"AnInviteOthersMayWatch",
     {"--online=ws://h:1", "--invite", "--watchable"},
     "",
     "ws://h:1",
     true,
     "",
     "",
     std::nullopt,
     std::nullopt,
     true},
    {"OnlyAnInviteIsWatchable",
     {"--online=ws://h:1", "--watchable"},
     "option '--watchable' needs '--invite'"},
    {"NoClockAtAll", {"--online=ws://h", "--clock=0+0"}, "option '--clock' does not take '0+0'"},
    {"NoNegativeClock",
     {"--online=ws://h", "--clock=-5+3"},
     "option '--clock' does not take '-5+3'"},
    {"NoDayLongClock",
     {"--online=ws://h", "--clock=181+0"},
     "option '--clock' does not take '181+0'"},
    {"NotAClock", {"--online=ws://h", "--clock=5:3"}, "option '--clock' does not take '5:3'"},
    {"ClockNeedsOnline", {"--clock=5+3"}, "option '--clock' needs '--online' or '--invite'"},
    {"ACodeHasItsGamesClock",
     {"--online=ws://h", "--code=K7QX2M9RTW", "--clock=5+3"},
     "options '--clock' and '--code' cannot be combined"},
    {"NotAServerAddress", {"--online=http://h:1"}, "option '--online' does not take 'http://h:1'"},
    {"NoHost", {"--online=ws://:1"}, "option '--online' does not take 'ws://:1'"},
    {"PortTooBig", {"--online=ws://h:65536"}, "option '--online' does not take 'ws://h:65536'"},
    {"NoShellInThePath",
     {"--online=ws://h/$(id)"},
     "option '--online' does not take 'ws://h/$(id)'"},
    {"NotACode", {"--online=ws://h", "--code=K7QX2"}, "option '--code' does not take 'K7QX2'"},
    {"CodeLookAlikes",
     {"--online=ws://h", "--code=K7QX2M9RT0"},
     "option '--code' does not take 'K7QX2M9RT0'"},
    {"InviteNeedsOnline", {"--invite"}, "option '--invite' needs '--online'"},
    {"CodeNeedsOnline", {"--code=K7QX2M9RTW"}, "option '--code' needs '--online'"},
    {"CaFileNeedsOnline", {"--ca-file=ca.pem"}, "option '--ca-file' needs '--online'"},
    {"InviteAndCode",
     {"--online=ws://h", "--invite", "--code=K7QX2M9RTW"},
     "options '--invite' and '--code' cannot be combined"},
    {"SideNeedsInvite",
     {"--online=ws://h", "--side=white"},
     "option '--side' needs '--host' or '--invite'"},
    {"ComputerAndOnline",
     {"--online=ws://h", "--computer=black"},
     "options '--computer' and '--online' cannot be combined"},
    {"ReplayAndOnline",
     {"--replay=game.txt", "--online=ws://h"},
     "options '--replay' and '--online' cannot be combined"},
    {"HostAndOnline",
     {"--host", "--online=ws://h"},
     "options '--host' and '--online' cannot be combined"},
    {"JoinAndOnline",
     {"--online=ws://h", "--join=box"},
     "options '--join' and '--online' cannot be combined"},
    {"EngineAndOnline",
     {"--engine", "--online=ws://h"},
     "options '--engine' and '--online' cannot be combined"},
    {"InviteNeedsOnlineNotHost", {"--host", "--invite"}, "option '--invite' needs '--online'"},
    {"InviteNeedsOnlineNotARecord",
     {"--record=game.txt", "--invite"},
     "option '--invite' needs '--online'"},
    {"CodeNeedsOnlineNotJoin",
     {"--join=box", "--code=K7QX2M9RTW"},
     "option '--code' needs '--online'"},
    {"ComputerBeforeInviteAndCode",
     {"--online=ws://h", "--code=K7QX2M9RTW", "--invite", "--computer=white"},
     "options '--computer' and '--online' cannot be combined"},
};

// A fixture of its own because the parameter type differs. It adds no state.
class OnlineOptions : public testing::TestWithParam<OnlineCase> {};

TEST_P(OnlineOptions, ReadAsTheRowSays) {
    const OnlineCase& c = GetParam();
    const CommandLine<Options> read = parseCommandLine(c.args);
    EXPECT_EQ(read.error, c.refusal);
    // This table has no help or version rows, so the refusal alone decides the action: empty means
    // Run, anything else a UsageError.
    EXPECT_EQ(read.action, c.refusal.empty() ? Action::Run : Action::UsageError);
    if (c.refusal.empty()) {
        const auto* online = std::get_if<OnlineGame>(&read.options.mode);
        // Has to be an ASSERT: the lines below read through the pointer, which is null if the
        // reader picked another mode, and ASSERT leaves the test there.
        ASSERT_NE(online, nullptr);
        EXPECT_EQ(online->server, c.online);
        EXPECT_EQ(online->invite, c.invite);
        EXPECT_EQ(online->code, c.code);
        EXPECT_EQ(online->caFile, c.caFile);
        // Compared as an optional, without a fallback, so a seek with no --side must leave it
        // empty and not set to white.
        EXPECT_EQ(read.options.side, c.side);
        EXPECT_EQ(online->clock, c.clock);
        EXPECT_EQ(online->watchable, c.watchable);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OnlineOptions, testing::ValuesIn(kOnlineCases),
                         rowName<OnlineCase>);

// Compares the whole of both streams as plain text, where the Answers table uses patterns. The
// refusal and the hint go to the error stream, and standard output must stay empty so that a pipe
// receives nothing.
TEST(OnlineOptions, UsageErrorsExitWithTwo) {
    std::ostringstream out, err;
    EXPECT_EQ(
        answerCommandLine(parseCommandLine({"--online=ws://h", "--computer=white"}), out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "quillmere: options '--computer' and '--online' cannot be combined\n"
              "Try 'quillmere --help' for more information.\n");
}

// The line of `text` that starts with `start`, or "" when there is none.
std::string lineStarting(const std::string& text, const std::string& start) {
    // Only whole lines are looked at, so a start that appears in the middle of a line is not
    // found. The returned line has no newline, which the usage test relies on when it compares the
    // end of the help text with the line's size.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // With position 0 rfind can match only at the very beginning, which makes it a prefix test
        // that does not search the rest of the line.
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return "";
}

// First checks a few spellings by hand, then walks the option table itself, so a new option is
// covered without a change here. The hand-written ones guard against a wrong value name in the
// table, which the loop alone would accept since it builds its expectation from the same rule.
TEST(Usage, ListsEveryOptionWithItsValuesAndHelp) {
    const std::string usage = usageText();
    EXPECT_EQ(usage.rfind("Usage: quillmere [OPTION]...\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("--computer=black|white"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--level=easy|normal|hard"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--host[=PORT]"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--join=HOST[:PORT]"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--online=URL"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--code=CODE"), std::string::npos) << usage;
    EXPECT_NE(usage.find(std::to_string(net::kDefaultPort)), std::string::npos)
        << "the default port is shown\n"
        << usage;
    // Expects one line per rule: two spaces, the name with its value, at least one space, then the
    // help text up to the end of the line.
    for (const OptionRule<Options>& rule : gameOptions()) {
        std::string shown = "  " + std::string(rule.name);
        if (!rule.valueName.empty()) {
            const std::string value = "=" + std::string(rule.valueName);
            // An optional value is bracketed together with its equals sign. A rule --host with the
            // optional value PORT gives "  --host[=PORT]", while a required value URL for --online
            // gives "  --online=URL".
            shown += rule.valueOptional ? "[" + value + "]" : value;
        }
        // The added space ends the name, so an option cannot be mistaken for a longer one that
        // begins the same way, or for itself with a value it should not show.
        const std::string line = lineStarting(usage, shown + " ");
        const std::size_t help = line.find(std::string(rule.help));
        // Catches both a missing line, where lineStarting gave "", and a line with other help
        // text. It stops the test because the position is used in the two checks below.
        ASSERT_NE(help, std::string::npos) << shown << " in\n" << usage;
        // The first character after the name that is not a space must be where the help begins, so
        // nothing but padding stands between the two columns.
        EXPECT_EQ(line.find_first_not_of(' ', shown.size()), help) << line;
        // The help must also end the line, so text added after it, or help broken over two lines,
        // fails.
        EXPECT_EQ(help + rule.help.size(), line.size()) << line;
    }
    // These two must be listed whatever the table holds, so they are looked up by name outside the
    // loop.
    EXPECT_NE(lineStarting(usage, "  --help "), "") << usage;
    EXPECT_NE(lineStarting(usage, "  --version "), "") << usage;
}

// One row for the full path from arguments to exit status and printed text. The other tables stop
// at what the reader returns.
struct Answer {
    const char* name;
    std::vector<std::string_view> args;
    // 0 when the game runs or has printed what was asked for, 2 for a refused command line. A
    // failed write gives 1 and is tested separately below.
    int status;
    std::string out;  // a pattern for the whole of standard output
    std::string err;  // and of standard error
};

void PrintTo(const Answer& a, std::ostream* os) {
    *os << a.name;
}

// Pins only the first line, as the Usage test covers the rest. The class [\s\S] is needed because
// a dot does not match a newline in these patterns.
const std::string kUsage = "Usage: quillmere \\[OPTION\\]\\.\\.\\.\n[\\s\\S]*";
// GNU style: the name and version, the copyright, the licence, no warranty.
const std::string kVersion =
    "Quillmere [0-9]+\\.[0-9]+\\.[0-9]+\n"
    "Copyright \\(C\\) 2026 The Quillmere developers\n"
    "License MIT: <https://opensource\\.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it\\.\n"
    "There is NO WARRANTY, to the extent permitted by law\\.\n";
// A refusal is two lines, what was refused and where to look, as GNU programs say it.
const std::string kTryHelp = "\nTry 'quillmere --help' for more information\\.\n";

// The patterns are strings built at start-up, in the order they are defined in this file, so
// kUsage, kVersion and kTryHelp must stay above this table. Text in the last two columns is a
// regular expression, so dots and brackets meant literally need a backslash. An empty pattern
// matches only empty output, which is how a row says that a stream stays silent.
const Answer kAnswers[] = {
    {"HelpOnStandardOutput", {"--help"}, 0, kUsage, ""},
    {"VersionOnStandardOutput", {"--version"}, 0, kVersion, ""},
    {"UnknownOptionInTwoLines",
     {"--bogus"},
     2,
     "",
     "quillmere: unknown option '--bogus'" + kTryHelp},
    {"OperandInTwoLines", {"board"}, 2, "", "quillmere: unexpected argument 'board'" + kTryHelp},
    {"ValueForAFlagInTwoLines",
     {"--no-music=yes"},
     2,
     "",
     "quillmere: option '--no-music' takes no value" + kTryHelp},
    {"MissingValueInTwoLines",
     {"--computer"},
     2,
     "",
     "quillmere: option '--computer' needs a value" + kTryHelp},
    {"RefusedValueInTwoLines",
     {"--level=expert"},
     2,
     "",
     "quillmere: option '--level' does not take 'expert'" + kTryHelp},
    {"ClashInTwoLines",
     {"--computer=black", "--join=box"},
     2,
     "",
     "quillmere: options '--computer' and '--join' cannot be combined" + kTryHelp},
    {"RunPrintsNothing", {"--no-music"}, 0, "", ""},
};

class Answers : public testing::TestWithParam<Answer> {};

// Runs reader and answer together, with string streams in place of the real ones, so the status
// and both outputs of a row are checked in one go.
TEST_P(Answers, PrintWhereTheRowSays) {
    const Answer& a = GetParam();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(answerCommandLine(parseCommandLine(a.args), out, err), a.status);
    // regex_match has to cover the whole string, so stray text before or after the expected output
    // fails as well.
    EXPECT_TRUE(std::regex_match(out.str(), std::regex(a.out))) << out.str();
    EXPECT_TRUE(std::regex_match(err.str(), std::regex(a.err))) << err.str();
}

INSTANTIATE_TEST_SUITE_P(Table, Answers, testing::ValuesIn(kAnswers), rowName<Answer>);

// A standard output that takes nothing, as a full disk does.
class FullDevice : public std::streambuf {
protected:
    // The buffer sets up no put area, so the first character written already lands here. Returning
    // eof makes the stream set its bad bit, which is how the writer can notice the failure.
    int overflow(int) override {
        errno = ENOSPC;
        return traits_type::eof();
    }
};

// Help that was never delivered must not report success: a script that redirects --help to a full
// disk gets status 1, distinct from the 2 of a usage error.
TEST(Answers, HelpAndVersionThatCannotBeWrittenFail) {
    for (const std::string_view arg : {"--help", "--version"}) {
        // Declared before the stream, which keeps only a pointer to its buffer and does not own
        // it. The buffer is thus destroyed after the stream.
        FullDevice full;
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(answerCommandLine(parseCommandLine({arg}), out, err), 1) << arg;
        // The wording of strerror depends on the platform, so the expected text is built at run
        // time. No hint about --help follows, since the command line itself was fine.
        EXPECT_EQ(err.str(), "quillmere: write error: " + std::string(std::strerror(ENOSPC)) + "\n")
            << arg;
    }
}

}  // namespace
}  // namespace quill
