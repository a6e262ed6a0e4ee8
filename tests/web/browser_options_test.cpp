// SPDX-License-Identifier: MIT
// The page's options: the command line's, from the query string, with what a
// browser cannot do refused in the page's own terms.

#include "app/browser_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "online/protocol.h"

namespace quill {
namespace {

// Checks that a list of page options either starts a game or comes back with a refusal worded for
// the browser. The table of cases runs through one parameterised test, which reads only the
// refusal text. Two plain tests then look inside the options of accepted starts to see that the
// choices arrived in the right mode. The last test stands apart: it reads the page's script from
// disk and compares the protocol version written there with the one compiled into the game.
struct Case {
    const char* name;
    std::vector<std::string_view> args;
    const char* refusalHas;  // empty: the page plays
};

class BrowserOptions : public ::testing::TestWithParam<Case> {};

TEST_P(BrowserOptions, PlaysOrSaysWhyNot) {
    const Case& c = GetParam();
    const BrowserStart start = browserStart(c.args);
    // Wrapped in a string so that the text is compared, not the pointer. An accepted case must
    // have no refusal at all, and returns before the checks that only suit refusals.
    if (std::string(c.refusalHas).empty()) {
        EXPECT_EQ(start.refusal, "");
        return;
    }
    EXPECT_NE(start.refusal.find(c.refusalHas), std::string::npos) << start.refusal;
    // Every refusal names the options the page takes, with no command-line dashes.
    EXPECT_NE(start.refusal.find("?computer=black&level=hard"), std::string::npos);
    // A quote followed by two dashes would mean an option was named as on the command line,
    // '--level' rather than 'level'.
    EXPECT_EQ(start.refusal.find("'--"), std::string::npos) << start.refusal;
}

// Each case becomes its own test, named from its first field by the lambda at the end, as in
// Cases/BrowserOptions.PlaysOrSaysWhyNot/Watch, so the names must be unique and valid in a test
// name. The option 'watch' is refused five ways here: without 'online', for 12a, for 0, and beside
// 'code' or 'clock'.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserOptions,
    ::testing::Values(
        Case{"NoOptions", {}, ""},
        Case{"ComputerAndLevel", {"--computer=black", "--level=hard"}, ""},
        Case{"NoMusic", {"--no-music"}, ""},
        Case{"BadSide", {"--computer=purple"}, "option 'computer' does not take 'purple'"},
        Case{"Unknown", {"--colour=red"}, "unknown option 'colour'"},
        Case{"MissingValue", {"--level"}, "option 'level' needs a value"},
        Case{"ValueForAFlag", {"--no-music=1"}, "option 'no-music' takes no value"},
        Case{"Host", {"--host"}, "LAN games"},
        Case{"Join", {"--join=10.0.0.2"}, "not available in a browser"},
        Case{"Side", {"--side=black"}, "needs 'host'"},
        Case{"Engine", {"--engine"}, "not available in a browser"},
        Case{"Record", {"--record=game.txt"}, "not available in a browser"},
        Case{"Replay", {"--replay=game.txt"}, "not available in a browser"},
        Case{"OnlineSeek", {"--online=ws://127.0.0.1:27316"}, ""},
        Case{"OnlineInvite", {"--online=wss://games.example.org", "--invite", "--side=black"}, ""},
        Case{"OnlineCode", {"--online=ws://127.0.0.1:27316", "--code=k7qx2m9rtw"}, ""},
        Case{"OnlineBadAddress", {"--online=http://127.0.0.1:27316"}, "option 'online'"},
        Case{"OnlineBadCode", {"--online=ws://127.0.0.1:27316", "--code=K7QX2"}, "option 'code'"},
        Case{"OnlineInviteAndCode",
             {"--online=ws://127.0.0.1:1", "--invite", "--code=K7QX2-M9RTW"},
             "'invite' and 'code' cannot be combined"},
        Case{"OnlineAndComputer",
             {"--online=ws://127.0.0.1:1", "--computer=black"},
             "cannot be combined"},
        Case{"CodeWithoutOnline", {"--code=K7QX2-M9RTW"}, "needs 'online'"},
        Case{"Watch", {"--online=ws://127.0.0.1:27316", "--watch=12"}, ""},
        Case{"WatchWithoutOnline", {"--watch=12"}, "needs 'online'"},
        Case{"WatchNotANumber", {"--online=ws://127.0.0.1:1", "--watch=12a"}, "option 'watch'"},
        Case{"WatchGameZero", {"--online=ws://127.0.0.1:1", "--watch=0"}, "option 'watch'"},
        Case{"WatchAndCode",
             {"--online=ws://127.0.0.1:1", "--watch=3", "--code=K7QX2-M9RTW"},
             "cannot be combined"},
        Case{"WatchAndClock",
             {"--online=ws://127.0.0.1:1", "--watch=3", "--clock=5+3"},
             "'clock' and 'watch' cannot be combined"},
        Case{"CaFile", {"--online=wss://games.example.org", "--ca-file=ca.pem"}, "'ca-file'"},
        Case{"Help", {"--help"}, "desktop game's console"},
        Case{"NotAnOption", {"computer"}, "unexpected argument 'computer'"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BrowserOptions, KeepsTheChoices) {
    const BrowserStart start = browserStart({"--computer=white", "--level=easy", "--no-music"});
    ASSERT_EQ(start.refusal, "");
    // Asserted first because std::get throws when the variant holds another mode.
    ASSERT_TRUE(std::holds_alternative<LocalGame>(start.options.mode));
    EXPECT_EQ(std::get<LocalGame>(start.options.mode).computer, WhiteTurn);
    EXPECT_EQ(start.options.level, engine::Level::Easy);
    EXPECT_FALSE(start.options.music);
}

TEST(BrowserOptions, KeepsTheOnlineChoices) {
    const BrowserStart start =
        browserStart({"--online=ws://127.0.0.1:27316", "--invite", "--side=black"});
    ASSERT_EQ(start.refusal, "");
    ASSERT_TRUE(std::holds_alternative<OnlineGame>(start.options.mode));
    EXPECT_EQ(std::get<OnlineGame>(start.options.mode).server, "ws://127.0.0.1:27316");
    EXPECT_TRUE(std::get<OnlineGame>(start.options.mode).invite);
    // The side is kept beside the mode, not inside it as the invite flag is.
    EXPECT_EQ(start.options.side, BlackTurn);
    const BrowserStart joining =
        browserStart({"--online=ws://127.0.0.1:27316", "--code=k7qx2m9rtw"});
    ASSERT_EQ(joining.refusal, "");
    ASSERT_TRUE(std::holds_alternative<OnlineGame>(joining.options.mode));
    // The code was given in lower case and must come out in capitals.
    EXPECT_EQ(std::get<OnlineGame>(joining.options.mode).code, "K7QX2M9RTW");
}

// The lobby speaks to the server from the page's own script, before the
// game runs: it must greet it with the version the game speaks.
TEST(PageScript, GreetsTheServerWithTheGamesProtocolVersion) {
    std::ifstream file(QUILLMERE_PAGE_SCRIPT);
    ASSERT_TRUE(file) << QUILLMERE_PAGE_SCRIPT;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string script((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    // The matches point into script, so it has to stay alive and unchanged until the version is
    // read.
    std::smatch found;
    // The spelling must match exactly, with one space on either side of the equals sign, then
    // decimal digits and a semicolon; reformatting that line of the script fails this test.
    ASSERT_TRUE(
        std::regex_search(script, found, std::regex(R"(QUILLMERE_PROTOCOL_VERSION = (\d+);)")));
    EXPECT_EQ(std::stoi(found[1]), online::kProtocolVersion);
}

}  // namespace
}  // namespace quill
