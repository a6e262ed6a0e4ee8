// SPDX-License-Identifier: MIT
// The real program's engine protocol against the half-giving rules model:
// seeded random games of accepted and refused drags are played through
// `quillmere --engine`, and every reply and every shown board must be the
// model's. Now and then the legal moves are checked too: each must be a move
// the model accepts, and together they must reach every board the model can
// reach from there, each once. Its games end, drawn, once nobody can win any
// more, as the model's do when told so.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/rules_model.h"

namespace quill {
namespace {

using testing::RulesModel;

// The program with its standard input and output on pipes.
class EngineProcess {
public:
    EngineProcess() {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            unsetenv("DISPLAY");  // the protocol needs no display
            execl(QUILLMERE_BINARY, QUILLMERE_BINARY, "--engine", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in_ = fdopen(toChild[1], "w");
        out_ = fdopen(fromChild[0], "r");
    }
    ~EngineProcess() {
        if (in_ != nullptr)
            std::fclose(in_);
        if (out_ != nullptr)
            std::fclose(out_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }

    bool started() const { return in_ != nullptr && out_ != nullptr; }

    // Sends one command and returns its reply, without the empty line that ends it.
    std::string ask(const std::string& command) {
        std::fprintf(in_, "%s\n", command.c_str());
        std::fflush(in_);
        std::string reply;
        char buffer[8192];
        while (std::fgets(buffer, sizeof buffer, out_) != nullptr) {
            const std::string line = buffer;
            if (line == "\n") {
                break;
            }
            reply += line;
        }
        if (!reply.empty() && reply.back() == '\n') {
            reply.pop_back();
        }
        return reply;
    }

    // Closes its input and returns its exit status.
    int finish() {
        std::fclose(in_);
        in_ = nullptr;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
};

std::string cellName(int col, int row) {
    return {static_cast<char>('a' + col), static_cast<char>('1' + (8 - row))};
}

// The model's board and side in the notation, written out here from its cells.
std::string shown(const RulesModel& model) {
    const char letters[] = {'.', 'W', 'B', 'M', 'b', 'w'};
    std::string text;
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 9; ++col) {
            text += letters[model.kindAt(col, row)];
        }
        text += row < 8 ? '/' : ' ';
    }
    text += model.drawn() ? 'd' : model.over() ? 'x' : model.whiteToMove() ? 'w' : 'b';
    return text;
}

std::string boardOf(const RulesModel& model) {
    return shown(model).substr(0, 89);
}

// Every board one drag can leave, by the model.
std::set<std::string> reachable(const RulesModel& model) {
    std::set<std::string> boards;
    for (int a = 0; a < 81; ++a) {
        for (int h = 0; h < 81; ++h) {
            RulesModel copy = model;
            if (!copy.releaseCells(a % 9, a / 9, h % 9, h / 9).empty()) {
                boards.insert(boardOf(copy));
            }
        }
    }
    return boards;
}

void checkLegalMoves(EngineProcess& engine, const RulesModel& model) {
    std::istringstream names(engine.ask("legal_moves").substr(2));
    std::set<std::string> boards;
    std::string name;
    while (names >> name) {
        ASSERT_EQ(name.size(), 5u) << name;
        RulesModel copy = model;
        const std::string line = copy.releaseCells(name[0] - 'a', 8 - (name[1] - '1'),
                                                   name[3] - 'a', 8 - (name[4] - '1'));
        ASSERT_FALSE(line.empty()) << name << " is listed but is not a move";
        ASSERT_TRUE(boards.insert(boardOf(copy)).second) << name << " repeats an outcome";
    }
    EXPECT_EQ(boards, reachable(model)) << "in " << shown(model);
}

class ProtocolAgainstTheModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(ProtocolAgainstTheModel, RandomGamesAgreeReplyForReply) {
    std::signal(SIGPIPE, SIG_IGN);
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    std::mt19937 rng(GetParam());
    std::uniform_int_distribution<int> cell(0, 8);
    std::uniform_int_distribution<int> step(-3, 3);
    int accepted = 0;
    for (int game = 0; game < 12; ++game) {
        ASSERT_EQ(engine.ask("clear_board"), "= ");
        RulesModel model;
        model.endDeadGames();  // as the protocol's games do
        for (int drag = 0; drag < 150 && !model.over(); ++drag) {
            const int ac = cell(rng), ar = cell(rng);
            // Near the anchor most of the time, so that many drags are moves.
            const bool near = std::uniform_int_distribution<int>(0, 3)(rng) > 0;
            const int hc = near ? std::clamp(ac + step(rng), 0, 8) : cell(rng);
            const int hr = near ? std::clamp(ar + step(rng), 0, 8) : cell(rng);
            const std::string move = cellName(ac, ar) + "-" + cellName(hc, hr);
            const std::string expected = model.releaseCells(ac, ar, hc, hr);
            ASSERT_EQ(engine.ask("play " + move),
                      expected.empty() ? "? illegal move" : "= " + expected)
                << "game " << game << ", drag " << drag << ": " << move;
            accepted += !expected.empty();
            ASSERT_EQ(engine.ask("showboard"), "= " + shown(model)) << "after " << move;
            if (drag % 25 == 0) {
                checkLegalMoves(engine, model);
            }
        }
        if (model.over()) {
            EXPECT_EQ(engine.ask("play e5-e4"), "? game over");
            EXPECT_EQ(engine.ask("legal_moves"), "= ");
        }
    }
    EXPECT_GT(accepted, 300) << "most games should be made of moves, or they test little";
    EXPECT_EQ(engine.finish(), 0) << "the end of input ends the program normally";
}

INSTANTIATE_TEST_SUITE_P(Seeds, ProtocolAgainstTheModel, ::testing::Values(1u, 2u, 2026u));

}  // namespace
}  // namespace quill
