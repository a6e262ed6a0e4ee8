// The computer's options as a table: each row gives the arguments and the
// side, level and music a Run starts with, or what a refusal says.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace quill {
namespace {

using Action = CommandLineAction;
using engine::Level;

// One command line and what parseCommandLine must make of it. The args are views of string
// literals, which live as long as the program; a view of a temporary string would dangle.
struct Case {
    const char* name;
    std::vector<std::string_view> args;
    Action action;
    std::optional<GamePhase> computer;  // what a Run starts with
    Level level;
    bool music;
    std::string refusal;  // what a UsageError says
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// An empty computer side means that two people play; the constant lets the rows say so.
constexpr std::optional<GamePhase> kTwoPlayers = std::nullopt;

// A value may follow its option as the next argument or be joined to it with '='. The order of
// different options does not matter, but a repeated --computer is settled by the last one: white,
// then black, gives BlackTurn. A level without a side is still kept, and the game stays for two.
// Values must match in spelling and case, so black is taken and Black refused.
const Case kCases[] = {
    {"NoOptionsIsTheTwoPlayerGame", {}, Action::Run, kTwoPlayers, Level::Normal, true, ""},
    {"ComputerBlack", {"--computer", "black"}, Action::Run, BlackTurn, Level::Normal, true, ""},
    {"ComputerWhiteJoined", {"--computer=white"}, Action::Run, WhiteTurn, Level::Normal, true, ""},
    {"EasyLevel", {"--computer", "black", "--level", "easy"}, Action::Run, BlackTurn, Level::Easy,
     true, ""},
    {"LevelBeforeComputer", {"--level=hard", "--computer", "white"}, Action::Run, WhiteTurn,
     Level::Hard, true, ""},
    {"NormalByName", {"--computer", "white", "--level", "normal"}, Action::Run, WhiteTurn,
     Level::Normal, true, ""},
    {"TheLastSideCounts", {"--computer", "white", "--computer=black"}, Action::Run, BlackTurn,
     Level::Normal, true, ""},
    {"LevelWithoutComputerStaysTwoPlayers", {"--level", "easy"}, Action::Run, kTwoPlayers,
     Level::Easy, true, ""},
    {"WithNoMusic", {"--no-music", "--computer", "black"}, Action::Run, BlackTurn, Level::Normal,
     false, ""},
    {"HelpAfterComputer", {"--computer", "black", "--help"}, Action::PrintHelp, kTwoPlayers,
     Level::Normal, true, ""},
    {"ComputerNeedsASide", {"--computer"}, Action::UsageError, kTwoPlayers, Level::Normal, true,
     "option '--computer' needs a value"},
    {"NoSuchSide", {"--computer", "red"}, Action::UsageError, kTwoPlayers, Level::Normal, true,
     "option '--computer' does not take 'red'"},
    {"SidesAreLowerCase", {"--computer", "Black"}, Action::UsageError, kTwoPlayers, Level::Normal,
     true, "option '--computer' does not take 'Black'"},
    {"BothIsNoSide", {"--computer=both"}, Action::UsageError, kTwoPlayers, Level::Normal, true,
     "option '--computer' does not take 'both'"},
    {"LevelNeedsAValue", {"--computer", "black", "--level"}, Action::UsageError, kTwoPlayers,
     Level::Normal, true, "option '--level' needs a value"},
    {"NoSuchLevel", {"--level", "expert"}, Action::UsageError, kTwoPlayers, Level::Normal, true,
     "option '--level' does not take 'expert'"},
    {"LevelsAreWords", {"--level=2"}, Action::UsageError, kTwoPlayers, Level::Normal, true,
     "option '--level' does not take '2'"},
};

class ComputerOptions : public testing::TestWithParam<Case> {};

TEST_P(ComputerOptions, ReadAsTheRowSays) {
    const Case& c = GetParam();
    const CommandLine read = parseCommandLine(c.args);
    EXPECT_EQ(read.action, c.action);
    // Compared for every row, so a command line that is accepted must leave the error empty.
    EXPECT_EQ(read.error, c.refusal);
    // For help and refusals the options are not compared. HelpAfterComputer asks for black while
    // its row says kTwoPlayers, and the test holds the parser to neither.
    if (c.action == Action::Run) {
        EXPECT_EQ(read.options.computer, c.computer);
        EXPECT_EQ(read.options.level, c.level);
        EXPECT_EQ(read.options.music, c.music);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ComputerOptions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& row) {
                             // Used as part of the test's name, so each row needs a name of its
                             // own without spaces or punctuation.
                             return std::string(row.param.name);
                         });

// The table's tests run under Table/ComputerOptions, so this plain test can share the suite name
// and take no parameter.
TEST(ComputerOptions, HelpNamesTheSidesAndLevels) {
    const std::string usage = usageText();
    EXPECT_NE(usage.find("--computer=black|white"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--level=easy|normal|hard"), std::string::npos) << usage;
}

}  // namespace
}  // namespace quill
