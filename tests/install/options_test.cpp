// The command line as tables: each row gives the arguments and what the game
// must make of them, and what it then prints where, with which exit status.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace quill {
namespace {

using Action = CommandLineAction;

struct Case {
    const char* name;
    std::vector<std::string_view> args;
    Action action;
    bool music;           // the options a Run starts the game with
    std::string refusal;  // what a UsageError says
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Names each row in the test output.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

const Case kGameCases[] = {
    {"NoArgumentsPlayWithMusic", {}, Action::Run, true, ""},
    {"NoMusic", {"--no-music"}, Action::Run, false, ""},
    {"NoMusicTwice", {"--no-music", "--no-music"}, Action::Run, false, ""},
    {"Help", {"--help"}, Action::PrintHelp, true, ""},
    {"Version", {"--version"}, Action::PrintVersion, true, ""},
    {"HelpAfterAnOption", {"--no-music", "--help"}, Action::PrintHelp, true, ""},
    {"TheFirstOfHelpAndVersionAnswers", {"--version", "--help"}, Action::PrintVersion, true, ""},
    {"HelpEndsTheReading", {"--help", "--bogus"}, Action::PrintHelp, true, ""},
    {"UnknownOption", {"--bogus"}, Action::UsageError, true, "unknown option '--bogus'"},
    {"UnknownOptionBeforeHelp", {"--bogus", "--help"}, Action::UsageError, true,
     "unknown option '--bogus'"},
    {"UnknownAfterNoMusic", {"--no-music", "--bogus"}, Action::UsageError, true,
     "unknown option '--bogus'"},
    {"NoShortForms", {"-h"}, Action::UsageError, true, "unknown option '-h'"},
    {"NamesAreWhole", {"--no"}, Action::UsageError, true, "unknown option '--no'"},
    {"NamesAreLowerCase", {"--HELP"}, Action::UsageError, true, "unknown option '--HELP'"},
    {"GlutOptionsAreNotTheGames", {"-display", ":0"}, Action::UsageError, true,
     "unknown option '-display'"},
    {"NoOperands", {"board"}, Action::UsageError, true, "unexpected argument 'board'"},
    {"NoEmptyArgument", {""}, Action::UsageError, true, "unexpected argument ''"},
    {"FlagsTakeNoValue", {"--no-music=yes"}, Action::UsageError, true,
     "option '--no-music' takes no value"},
    {"HelpTakesNoValue", {"--help=all"}, Action::UsageError, true,
     "option '--help' takes no value"},
};

class GameOptions : public testing::TestWithParam<Case> {};

TEST_P(GameOptions, ReadAsTheRowSays) {
    const Case& c = GetParam();
    const CommandLine read = parseCommandLine(c.args);
    EXPECT_EQ(read.action, c.action);
    EXPECT_EQ(read.error, c.refusal);
    if (c.action == Action::Run) {
        EXPECT_EQ(read.options.music, c.music);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GameOptions, testing::ValuesIn(kGameCases), rowName<Case>);

TEST(GameOptions, ArgcAndArgvSkipTheProgramName) {
    const char* argv[] = {"--help", "--no-music", nullptr};
    EXPECT_EQ(parseCommandLine(2, argv).action, Action::Run);
    EXPECT_FALSE(parseCommandLine(2, argv).options.music);
    EXPECT_EQ(parseCommandLine(1, argv).action, Action::Run);
    EXPECT_TRUE(parseCommandLine(1, argv).options.music);
}

// Options that take a value, as the table will hold them: one that sets the
// music by a word stands in for them.
bool setMusic(Options& options, std::string_view value) {
    if (value != "on" && value != "off") {
        return false;
    }
    options.music = value == "on";
    return true;
}

const OptionTable kValueTable = {
    {"--music", "on|off", "music or not", Action::Run, setMusic},
    {"--help", "", "print this help and exit", Action::PrintHelp, nullptr},
};

const Case kValueCases[] = {
    {"SeparateValue", {"--music", "off"}, Action::Run, false, ""},
    {"JoinedValue", {"--music=off"}, Action::Run, false, ""},
    {"LastValueCounts", {"--music=off", "--music", "on"}, Action::Run, true, ""},
    {"MissingValue", {"--music"}, Action::UsageError, true, "option '--music' needs a value"},
    {"RefusedValue", {"--music", "loud"}, Action::UsageError, true,
     "option '--music' does not take 'loud'"},
    {"EmptyJoinedValue", {"--music="}, Action::UsageError, true,
     "option '--music' does not take ''"},
    {"TheNextArgumentIsTheValue", {"--music", "--help"}, Action::UsageError, true,
     "option '--music' does not take '--help'"},
    {"ValueThenHelp", {"--music", "off", "--help"}, Action::PrintHelp, true, ""},
};

class ValueOptions : public testing::TestWithParam<Case> {};

TEST_P(ValueOptions, ReadAsTheRowSays) {
    const Case& c = GetParam();
    const CommandLine read = parseCommandLine(c.args, kValueTable);
    EXPECT_EQ(read.action, c.action);
    EXPECT_EQ(read.error, c.refusal);
    if (c.action == Action::Run) {
        EXPECT_EQ(read.options.music, c.music);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ValueOptions, testing::ValuesIn(kValueCases), rowName<Case>);

// The line of `text` that starts with `start`, or "" when there is none.
std::string lineStarting(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return "";
}

TEST(Usage, ListsEveryOptionOfItsTableWithItsHelp) {
    for (const OptionTable* table : {&gameOptions(), &kValueTable}) {
        const std::string usage = usageText(*table);
        EXPECT_EQ(usage.rfind("Usage: quillmere [OPTION]...\n", 0), 0u) << usage;
        for (const OptionRule& rule : *table) {
            std::string shown = "  " + std::string(rule.name);
            if (!rule.valueName.empty()) {
                const std::string value = "=" + std::string(rule.valueName);
                shown += rule.valueOptional ? "[" + value + "]" : value;
            }
            const std::string line = lineStarting(usage, shown + " ");
            const std::size_t help = line.find(std::string(rule.help));
            ASSERT_NE(help, std::string::npos) << shown << " in\n" << usage;
            EXPECT_EQ(line.find_first_not_of(' ', shown.size()), help) << line;
            EXPECT_EQ(help + rule.help.size(), line.size()) << line;
        }
    }
}

struct Answer {
    const char* name;
    std::vector<std::string_view> args;
    int status;
    std::string out;  // a pattern for the whole of standard output
    std::string err;  // and of standard error
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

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

const Answer kAnswers[] = {
    {"HelpOnStandardOutput", {"--help"}, 0, kUsage, ""},
    {"VersionOnStandardOutput", {"--version"}, 0, kVersion, ""},
    {"UnknownOptionInTwoLines", {"--bogus"}, 2, "", "quillmere: unknown option '--bogus'" + kTryHelp},
    {"OperandInTwoLines", {"board"}, 2, "", "quillmere: unexpected argument 'board'" + kTryHelp},
    {"ValueForAFlagInTwoLines", {"--no-music=yes"}, 2, "",
     "quillmere: option '--no-music' takes no value" + kTryHelp},
    {"MissingValueInTwoLines", {"--computer"}, 2, "",
     "quillmere: option '--computer' needs a value" + kTryHelp},
    {"RefusedValueInTwoLines", {"--level=expert"}, 2, "",
     "quillmere: option '--level' does not take 'expert'" + kTryHelp},
    {"RunPrintsNothing", {"--no-music"}, 0, "", ""},
};

class Answers : public testing::TestWithParam<Answer> {};

TEST_P(Answers, PrintWhereTheRowSays) {
    const Answer& a = GetParam();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(answerCommandLine(parseCommandLine(a.args), out, err), a.status);
    EXPECT_TRUE(std::regex_match(out.str(), std::regex(a.out))) << out.str();
    EXPECT_TRUE(std::regex_match(err.str(), std::regex(a.err))) << err.str();
}

INSTANTIATE_TEST_SUITE_P(Table, Answers, testing::ValuesIn(kAnswers), rowName<Answer>);

// A standard output that takes nothing, as a full disk does.
class FullDevice : public std::streambuf {
protected:
    int overflow(int) override {
        errno = ENOSPC;
        return traits_type::eof();
    }
};

TEST(Answers, HelpAndVersionThatCannotBeWrittenFail) {
    for (const std::string_view arg : {"--help", "--version"}) {
        FullDevice full;
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(answerCommandLine(parseCommandLine({arg}), out, err), 1) << arg;
        EXPECT_EQ(err.str(), "quillmere: write error: " + std::string(std::strerror(ENOSPC)) + "\n")
            << arg;
    }
}

}  // namespace
}  // namespace quill
