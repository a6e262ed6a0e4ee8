// SPDX-License-Identifier: MIT
// The page's options: the command line's, from the query string, with what a
// browser cannot do refused in the page's own terms.

#include "app/browser_options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace quill {
namespace {

struct Case {
    const char* name;
    std::vector<std::string_view> args;
    const char* refusalHas;  // empty: the page plays
};

class BrowserOptions : public ::testing::TestWithParam<Case> {};

TEST_P(BrowserOptions, PlaysOrSaysWhyNot) {
    const Case& c = GetParam();
    const BrowserStart start = browserStart(c.args);
    if (std::string(c.refusalHas).empty()) {
        EXPECT_EQ(start.refusal, "");
        return;
    }
    EXPECT_NE(start.refusal.find(c.refusalHas), std::string::npos) << start.refusal;
    // Every refusal names the options the page takes, with no command-line dashes.
    EXPECT_NE(start.refusal.find("?computer=black&level=hard"), std::string::npos);
    EXPECT_EQ(start.refusal.find("'--"), std::string::npos) << start.refusal;
}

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
        Case{"CaFile", {"--online=wss://games.example.org", "--ca-file=ca.pem"}, "'ca-file'"},
        Case{"Help", {"--help"}, "desktop game's console"},
        Case{"NotAnOption", {"computer"}, "unexpected argument 'computer'"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BrowserOptions, KeepsTheChoices) {
    const BrowserStart start = browserStart({"--computer=white", "--level=easy", "--no-music"});
    ASSERT_EQ(start.refusal, "");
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
    EXPECT_EQ(start.options.side, BlackTurn);
    const BrowserStart joining =
        browserStart({"--online=ws://127.0.0.1:27316", "--code=k7qx2m9rtw"});
    ASSERT_EQ(joining.refusal, "");
    ASSERT_TRUE(std::holds_alternative<OnlineGame>(joining.options.mode));
    EXPECT_EQ(std::get<OnlineGame>(joining.options.mode).code, "K7QX2M9RTW");
}

}  // namespace
}  // namespace quill
