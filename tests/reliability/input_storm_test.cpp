// SPDX-License-Identifier: MIT
// An input storm: a long seeded stream of every kind of event the toolkit
// can deliver, fed through the game's own callbacks in every phase, with
// frames drawn in between. After every event the board, the phase, the
// console and the drag record must still make sense.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/callbacks.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "input/pointer_state.h"
#include "render/gl.h"
#include "support/fresh_game.h"
#include "support/gl_window.h"

namespace quill {
namespace {

const std::set<std::pair<GamePhase, GamePhase>> kAllowedSteps = {
    {Title, Instructions}, {Instructions, WhiteTurn}, {WhiteTurn, BlackTurn}, {WhiteTurn, WhiteWon},
    {WhiteTurn, BlackWon}, {BlackTurn, WhiteTurn},    {BlackTurn, WhiteWon},  {BlackTurn, BlackWon},
};

// The line a step from one phase to another prints: none on the way into play.
const char* lineFor(GamePhase before, GamePhase after) {
    if (before == after || !isTurnPhase(before)) {
        return "";
    }
    switch (after) {
        case WhiteTurn:
            return "White's Turn\n";
        case BlackTurn:
            return "Black's Turn\n";
        case WhiteWon:
            return "WHITE WINS!\n";
        case BlackWon:
            return "BLACK WINS!\n";
        default:
            return "";
    }
}

// Standard output sent to a file for the length of the storm, so that each
// event's output can be measured as it comes.
class StdoutToFile {
public:
    StdoutToFile() {
        std::fflush(stdout);
        path_ = ::testing::TempDir() + "quillmere_storm_" + std::to_string(getpid()) + ".out";
        saved_ = dup(1);
        std::FILE* file = std::fopen(path_.c_str(), "w");
        dup2(fileno(file), 1);
        std::fclose(file);
    }
    ~StdoutToFile() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        std::remove(path_.c_str());
    }
    long size() const {
        std::fflush(stdout);
        struct stat info {};
        stat(path_.c_str(), &info);
        return static_cast<long>(info.st_size);
    }
    std::string contents() const {
        std::fflush(stdout);
        std::string text;
        if (std::FILE* file = std::fopen(path_.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
            std::fclose(file);
        }
        return text;
    }

private:
    std::string path_;
    int saved_ = -1;
};

int stormPixel(std::mt19937& rng) {
    switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
        case 0:
            return std::uniform_int_distribution<int>(-100000, -1)(rng);
        case 1:
            return std::uniform_int_distribution<int>(512, 100000)(rng);
        case 2: {
            const int edges[] = {0, 1, 510, 511, 512, 513};
            return edges[std::uniform_int_distribution<int>(0, 5)(rng)];
        }
        default:
            return std::uniform_int_distribution<int>(0, 511)(rng);
    }
}

// One event of any kind the toolkit delivers, except Escape, which ends the
// game. `harmless` leaves out the left button and pointer motion, which are
// the only events that can change the board.
void feedRandomEvent(std::mt19937& rng, bool harmless = false) {
    const int x = stormPixel(rng), y = stormPixel(rng);
    switch (std::uniform_int_distribution<int>(harmless ? 5 : 0, 9)(rng)) {
        case 0:
        case 1:
        case 2:
            onPassiveMotion(x, y);
            break;
        case 3:
        case 4:
            onMouseMotion(x, y);
            break;
        case 5:
        case 6:
            onMouseButton(std::uniform_int_distribution<int>(harmless ? 1 : 0, 2)(rng),
                          std::uniform_int_distribution<int>(0, 1)(rng), x, y);
            break;
        case 7: {
            unsigned char key =
                static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(rng));
            if (key == 27)
                key = 'q';
            if (std::uniform_int_distribution<int>(0, 1)(rng))
                onKey(key, x, y);
            else
                ignoreKeyEvent(key, x, y);
            break;
        }
        case 8:
            ignoreSpecialKeyEvent(std::uniform_int_distribution<int>(1, 120)(rng), x, y);
            break;
        case 9: {
            const int sizes[] = {0, 1, 511, 512, 513, 1024, 3, 99999};
            onReshape(sizes[std::uniform_int_distribution<int>(0, 7)(rng)],
                      sizes[std::uniform_int_distribution<int>(0, 7)(rng)]);
            break;
        }
    }
}

using Script = std::vector<std::function<void()>>;

// A whole game played by events: into play, then pulls that end in a win
// for `white` (or Black), with harmless noise between the moves.
Script winningGame(bool white, std::mt19937& rng) {
    auto pixel = [](int cell) { return cell * 57 + 28; };
    Script events;
    auto noise = [&] {
        for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) {
            events.push_back([&rng] { feedRandomEvent(rng, true); });
        }
    };
    auto pull = [&](int ac, int ar, int hc, int hr) {
        events.push_back([=] { onPassiveMotion(pixel(ac), pixel(ar)); });
        events.push_back([] { onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0); });
        events.push_back([=] { onMouseMotion(pixel(hc), pixel(hr)); });
        events.push_back([] { onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0); });
        noise();
    };
    events.push_back([] { onMouseButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0); });
    events.push_back([] { onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0); });
    events.push_back([] { onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0); });
    if (white) {  // two white halves onto the top row, then together
        pull(3, 0, 3, 8), pull(4, 4, 4, 5), pull(5, 0, 5, 8), pull(4, 4, 4, 5), pull(4, 0, 3, 0);
    } else {
        pull(4, 4, 4, 5), pull(3, 8, 3, 0), pull(4, 4, 4, 5), pull(5, 8, 5, 0), pull(4, 4, 4, 5);
        pull(4, 8, 5, 8);
    }
    return events;
}

TEST(InputStorm, EveryPhaseSurvivesAHundredThousandEvents) {
    testing::loadFixtureArt(testing::FixtureArt{});
    std::mt19937 rng(20261215);
    testing::startFreshGame();
    std::set<GamePhase> visited;
    std::string expectedOutput;
    int games = 0;
    Script scripted;
    std::size_t next = 0;
    int eventsInGame = 0;
    int wonAt = -1;
    {
        StdoutToFile console;
        for (int event = 0; event < 100000; ++event) {
            const GamePhase before = gamePhase;
            const long printedBefore = console.size();
            if (next < scripted.size()) {
                scripted[next++]();
            } else {
                feedRandomEvent(rng);
            }
            const GamePhase after = gamePhase;
            visited.insert(after);

            ASSERT_TRUE(board.isValid()) << "event " << event;
            ASSERT_TRUE(dragSelection.invariantsHold()) << "event " << event;
            if (after != before) {
                ASSERT_TRUE(kAllowedSteps.count({before, after}))
                    << "event " << event << ": " << before << " -> " << after;
            }
            const std::string line = lineFor(before, after);
            expectedOutput += line;
            ASSERT_EQ(console.size() - printedBefore, static_cast<long>(line.size()))
                << "event " << event << " printed what its phase change does not say";
            ASSERT_TRUE(!dragSelection.dragging || isTurnPhase(after)) << "a drag outside a turn";
            if (event % 16 == 0) {
                displayFrame();
            }
            // Games take turns: one left to the storm for a few thousand events,
            // then one played to a win by events (White's and Black's in turn).
            // A won game stays on screen under the storm for a while before the
            // next begins, as a new run of the program would.
            ++eventsInGame;
            const bool over = after == WhiteWon || after == BlackWon;
            if (over && wonAt < 0) {
                wonAt = event;
            }
            const bool stormHadItsTurn = scripted.empty() && eventsInGame > 3000;
            const bool winShownLongEnough = wonAt >= 0 && event - wonAt > 500;
            if (stormHadItsTurn || winShownLongEnough) {
                testing::startFreshGame();
                ++games;
                scripted = stormHadItsTurn ? winningGame(games % 4 < 2, rng) : Script{};
                next = 0;
                eventsInGame = 0;
                wonAt = -1;
            }
        }
        EXPECT_EQ(console.contents(), expectedOutput);
    }
    EXPECT_EQ(visited.size(), 6u) << "the storm should reach every phase";
    EXPECT_GT(games, 3);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    testing::startFreshGame();
}

}  // namespace
}  // namespace quill
