// SPDX-License-Identifier: MIT
// The desktop game's online opponent, without a window, against a server that
// misbehaves: a drip of messages while a stored seat is taken back, floods of
// messages and of pings, a frame past the limit, a move against the rules;
// and a watcher fed what it cannot read after every `watching`.
// Whatever it sends, the opening ends within the ten seconds players are
// promised, no frame is held up, memory stays flat and no line is said twice
// in a row.

#include "online/hostile_server.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/move_listeners.h"
#include "online/seat_file.h"
#include "players/online_player.h"
#include "players/other_side.h"
#include "players/seat_file_shell.h"
#include "players/watch_player.h"
#include "support/fresh_game.h"

namespace quill {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using online::ServerMessage;
using online::Side;
using online::testing::HostileBehaviour;
using online::testing::HostileServer;

// What players are promised: an opening that cannot be made fails within ten seconds.
constexpr auto kOpeningBound = 10s;
// Generous bounds that only catch a fault: a frame held up by the network,
// and memory growing with what the server sends.
constexpr auto kFrameBound = 1s;
constexpr long kGrowthKiB = 4 * 1024;

// The heap the game's thread holds, in KiB: unlike resident memory, it falls
// again when memory is freed, so each row is measured on its own.
long heapKiB() {
    const struct mallinfo2 heap = ::mallinfo2();
    return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string frame(const ServerMessage& message) {
    return online::encode(message);
}

const std::string kToken(32, 'a');
const std::string kSeated = frame(online::Seated{12, Side::White, kToken, std::nullopt});
const std::string kStart = frame(online::Start{12, Side::White, online::kDefaultControl, {}});
const std::string kResumed =
    frame(online::Resumed{12, Side::White, 0, true, online::kDefaultControl, {}});
const std::string kBack = frame(online::Opponent{true});
const std::string kTheirDrag = frame(online::OpponentDrag{{true, {4, 7}, 211, 300}});
const std::string kUnavailable = frame(online::Error{"unavailable", std::nullopt});
const std::string kRefusedMove = frame(online::MoveMade{1, "e5-e5", std::nullopt});
// Past the longest message, and past any buffer a reader could grow for it.
const std::string kHugeFrame =
    "{\"type\":\"opponent\",\"present\":true," + std::string(1 << 20, ' ') + "}";

struct HostileCase {
    const char* name;
    bool storedSeat;  // a seat kept from an earlier run, taken back by resume
    HostileBehaviour server;
    bool opens;                         // open() gives a player; else it says why in one line
    const char* saying;                 // that line, or a note said in play, holds this
    std::chrono::milliseconds play{0};  // how long the window then plays
    std::size_t mostLines = 0;          // the notes it says in all (a game begun says its keys)
};

// The server's rows: its answers to seek and to resume, then the frame it
// sends again and again, how often (0: as fast as it can), for how long, and
// whether it sends pings instead.
const HostileCase kCases[] = {
    // An honest server does this too, while the opponent drags on.
    {"DripOfDragsAfterResumed",
     true,
     {{}, {kResumed}, kTheirDrag, 100ms, 14s, false},
     true,
     "back in game 12",
     1s,
     1},
    {"DripOfPresenceAfterResumed",
     true,
     {{}, {kResumed}, kBack, 100ms, 14s, false},
     true,
     "back in game 12",
     1s,
     1},
    {"FloodOfPresence",
     false,
     {{kSeated, kStart}, {}, kBack, 0ms, 3s, false},
     true,
     "the game begins",
     4s,
     3},
    {"FloodOfDrags",
     false,
     {{kSeated, kStart}, {}, kTheirDrag, 0ms, 3s, false},
     true,
     "the game begins",
     4s,
     3},
    {"FloodOfPings",
     false,
     {{kSeated, kStart}, {}, "", 0ms, 3s, true},
     true,
     "the game begins",
     4s,
     3},
    {"FloodOfErrors",
     false,
     {{kSeated, kStart}, {}, kUnavailable, 0ms, 3s, false},
     true,
     "the server answered: unavailable",
     4s,
     4},
    {"OversizedFrameForTheSeat",
     false,
     {{kHugeFrame}, {}, "", 0ms, 0ms, false},
     false,
     "exceeded",
     0s,
     0},
    // Taken back and lost again at once, ever more slowly.
    {"OversizedFrameInPlay",
     false,
     {{kSeated, kStart, kHugeFrame}, {kResumed, kHugeFrame}, "", 0ms, 0ms, false},
     true,
     "the connection to the server was lost",
     6s,
     15},
    {"MoveAgainstTheRules",
     false,
     {{kSeated, kStart, kRefusedMove}, {}, "", 0ms, 0ms, false},
     true,
     "the server sent move 1 out of order or against the rules",
     1s,
     4},
    {"MoveAgainstTheRulesInTheStoredGame",
     true,
     {{},
      {frame(online::Resumed{12, Side::White, 1, true, online::kDefaultControl, {}}), kRefusedMove},
      "",
      0ms,
      0ms,
      false},
     false,
     "the server sent the stored game out of order or against the rules",
     0s,
     0},
};

// The game as a new run has it, with a state folder of its own for the seat files.
class Windowless : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_STATE_HOME");
        if (saved)
            savedStateHome = saved;
        char pattern[] = "/tmp/quillmere-hostile-XXXXXX";
        state = ::mkdtemp(pattern);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        testing::startFreshGame(WhiteTurn);
    }
    void TearDown() override {
        setOtherSide(nullptr);
        clearMoveListeners();
        testing::startFreshGame();
        std::error_code ignored;
        std::filesystem::remove_all(state, ignored);
        if (savedStateHome.empty()) {
            ::unsetenv("XDG_STATE_HOME");
        } else {
            ::setenv("XDG_STATE_HOME", savedStateHome.c_str(), 1);
        }
    }

    std::filesystem::path state;  // XDG_STATE_HOME, for the seat files
    std::string savedStateHome;
};

class HostileServerTest : public Windowless, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServerTest, OpensOrFailsInTimeWithMemoryFlatAndNoLineTwice) {
    const HostileCase& c = GetParam();
    HostileServer server(c.server);
    if (c.storedSeat) {
        const online::SeatFile seat(online::seatFolder(), server.address(), "seek");
        std::string why;
        ASSERT_TRUE(
            seat.store({server.address(), "seek", 12, Side::White, kToken, std::nullopt}, &why))
            << why;
    }
    const long before = heapKiB();
    const long residentBefore = residentKiB();
    long most = before;

    OnlineRequest request;
    request.server = server.address();
    std::ostringstream notes;
    std::string why;
    const auto opening = Clock::now();
    std::unique_ptr<OnlinePlayer> player =
        OnlinePlayer::open(request, seatFileShell(request), notes, &why);
    const auto opened = Clock::now() - opening;
    EXPECT_LT(opened, kOpeningBound);
    EXPECT_EQ(player != nullptr, c.opens) << why;
    if (!player) {
        EXPECT_NE(why.find(c.saying), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }

    Clock::duration longestFrame{};
    if (player) {
        startOnlinePlayer(std::move(player));
        for (const auto end = Clock::now() + c.play; Clock::now() < end;) {
            const auto frameStart = Clock::now();
            playOtherSide();
            longestFrame = std::max(longestFrame, Clock::now() - frameStart);
            most = std::max(most, heapKiB());
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_LT(longestFrame, kFrameBound);
        setOtherSide(nullptr);
        EXPECT_NE(notes.str().find(c.saying), std::string::npos) << notes.str();
    }
    most = std::max(most, heapKiB());
    EXPECT_LT(most - before, kGrowthKiB)
        << "heap " << before << " KiB before, " << most << " KiB at most";

    const std::vector<std::string> lines = linesOf(notes.str());
    EXPECT_LE(lines.size(), c.mostLines) << notes.str();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i], lines[i - 1]) << "said twice in a row";
        if (lines[i] == lines[i - 1])
            break;
    }
    std::cout << c.name << ": opening "
              << std::chrono::duration_cast<std::chrono::milliseconds>(opened).count()
              << " ms, longest frame "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longestFrame).count()
              << " ms, heap " << before << " -> " << most << " KiB at most, resident "
              << residentBefore << " -> " << residentKiB() << " KiB, " << server.sent() << " sent, "
              << lines.size() << " lines\n";
}

// A seat folder others may write in is neither read nor written: the game is
// found as asked, and one line says its seat is not kept.
TEST_F(Windowless, ASeatFolderOthersMayWriteInIsNotUsed) {
    HostileServer server({{kSeated, kStart}, {kResumed}, "", 0ms, 0ms, false});
    const online::SeatFile planted(online::seatFolder(), server.address(), "seek");
    std::string why;
    ASSERT_TRUE(
        planted.store({server.address(), "seek", 12, Side::White, kToken, std::nullopt}, &why))
        << why;
    ASSERT_EQ(::chmod(online::seatFolder().c_str(), 0777), 0);

    OnlineRequest request;
    request.server = server.address();
    std::ostringstream notes;
    std::unique_ptr<OnlinePlayer> player =
        OnlinePlayer::open(request, seatFileShell(request), notes, &why);
    ASSERT_TRUE(player) << why;
    player.reset();  // leaves the game
    const std::vector<std::string> lines = linesOf(notes.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "quillmere: the seat folder " + online::seatFolder() +
                  " may be written by others; this game cannot be taken back if the program ends");
    EXPECT_EQ(notes.str().find("back in game"), std::string::npos) << notes.str();
    EXPECT_EQ(notes.str().find("seat folder", lines[0].size()), std::string::npos) << notes.str();
    // The planted seat is still there, and nothing else.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(online::seatFolder())) {
        names.push_back(entry.path().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{planted.path()});
}

// A server that shows the game and then sends what the watcher cannot read
// (a message of a newer protocol, say) is tried again ever more slowly, as
// the player tries it, and not four times a second for ever.
TEST_F(Windowless, AWatcherRefusingWhatTheServerSendsTriesEverMoreSlowly) {
    constexpr auto kWatchedFor = 6s;
    // The waits double from about a quarter of a second: five or six
    // connections in six seconds, where waits that never grew make twenty.
    constexpr std::size_t kMostConnections = 8;
    const std::string watching =
        frame(online::Watching{12, 0, true, online::kDefaultControl, {}, true, true});
    const std::string newer = R"({"type":"shout","loud":true})";
    HostileServer server({{watching, newer}, {}, "", 0ms, 0ms, false});
    OnlineRequest request;
    request.server = server.address();
    request.way = OnlineRequest::Way::Watch;
    request.watched = 12;
    std::ostringstream notes;
    std::string why;
    std::unique_ptr<WatchPlayer> watcher =
        WatchPlayer::open(request, seatFileShell(request), notes, &why);
    ASSERT_TRUE(watcher) << why;
    for (const auto end = Clock::now() + kWatchedFor; Clock::now() < end;) {
        watcher->update(Clock::now());
        std::this_thread::sleep_for(5ms);
    }
    watcher.reset();

    const std::vector<Clock::time_point> accepted = server.accepted();
    std::vector<long> gaps;  // ms between one connection and the next
    for (std::size_t i = 1; i < accepted.size(); ++i) {
        gaps.push_back(static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(accepted[i] - accepted[i - 1])
                .count()));
    }
    std::cout << accepted.size() << " connections; ms between them:";
    for (long gap : gaps) std::cout << " " << gap;
    std::cout << "\n";
    EXPECT_LE(accepted.size(), kMostConnections) << notes.str();
    ASSERT_GE(gaps.size(), 2u) << notes.str();
    // Each wait jittered by half either way, doubling: the last more than
    // twice the first.
    EXPECT_GT(gaps.back(), 2 * gaps.front());
    EXPECT_NE(notes.str().find("bad message from the server"), std::string::npos) << notes.str();
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileServerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                             return row.param.name;
                         });

}  // namespace
}  // namespace quill
