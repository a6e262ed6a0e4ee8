// SPDX-License-Identifier: MIT
// The reader shared by the game and the server, on a table of its own: what
// options that pick modes and options that need them make of each other.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quill {
namespace {

struct Given {
    std::string names;  // the options applied, in order
};

bool note(Given& given, std::string_view) {
    given.names += "x";
    return true;
}

// Modes 1 to 3 picked by --one, --two and --three; --three needs mode 1, so
// it goes with --one; --some needs any mode but 0; --plain needs mode 0.
const OptionTable<Given> kTable = {
    {"--plain", "", "", note, 0, modeBit(0)},
    {"--one", "", "", note, 1},
    {"--two", "", "", note, 2},
    {"--three", "", "", note, 3, modeBit(1)},
    {"--some", "", "", note, 0, modeBit(1) | modeBit(2) | modeBit(3)},
    {"--any", "", "", note},
};

struct Case {
    std::vector<std::string_view> args;
    std::string refusal;  // empty: the command line runs
};

TEST(CommandLineModes, ClashAndNeedAsTheRowSays) {
    const Case cases[] = {
        {{}, ""},
        {{"--one", "--any", "--one"}, ""},
        {{"--one", "--two"}, "options '--one' and '--two' cannot be combined"},
        {{"--two", "--one"}, "options '--one' and '--two' cannot be combined"},
        {{"--three", "--one"}, ""},
        {{"--three"}, "option '--three' needs '--one'"},
        {{"--two", "--three"}, "option '--three' needs '--one'"},
        {{"--some"}, "option '--some' needs '--one', '--two' or '--three'"},
        {{"--some", "--two"}, ""},
        {{"--plain"}, ""},
        {{"--two", "--plain"}, "options '--plain' and '--two' cannot be combined"},
        {{"--one", "--three", "--plain"}, "options '--plain' and '--one' cannot be combined"},
        {{"--plain", "--some"}, "option '--some' needs '--one', '--two' or '--three'"},
        {{"--plain", "--three"}, "option '--three' needs '--one'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string_view arg : c.args) shown += std::string(arg) + " ";
        const CommandLine<Given> read = readCommandLine(c.args, kTable);
        EXPECT_EQ(read.error, c.refusal) << shown;
        EXPECT_EQ(read.action,
                  c.refusal.empty() ? CommandLineAction::Run : CommandLineAction::UsageError)
            << shown;
        if (c.refusal.empty()) {
            EXPECT_EQ(read.options.names, std::string(c.args.size(), 'x')) << shown;
        }
    }
}

}  // namespace
}  // namespace quill
