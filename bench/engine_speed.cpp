// SPDX-License-Identifier: MIT
// The engine's search speed in nodes per second, built twice: natively
// (build/bench/bench/engine_speed) and for the browser (web/web.cmake builds
// engine_speed.html, which bench/web_bench.py runs in headless chromium), so
// that docs/PERFORMANCE.md can set the browser's figure beside the desktop's.
// Each position is searched to a fixed depth with a fresh table, five times;
// the median is printed, one line a position and then the sum.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/search.h"
#include "game/board.h"

namespace {

using quill::Board;
using quill::engine::Position;
using quill::engine::Searcher;
using quill::engine::SearchLimits;

struct Case {
    const char* name;
    Board board;
    quill::GamePhase mover;
    int depth;
};

Board middleGame() {
    Board position;
    position.setKindAt({3, 0}, quill::Mixed);
    position.setKindAt({3, 8}, quill::HalfWhite);
    position.setKindAt({5, 8}, quill::HalfBlack);
    position.setKindAt({4, 4}, quill::Mixed);
    position.setKindAt({2, 6}, quill::HalfWhite);
    position.setKindAt({6, 2}, quill::HalfBlack);
    return position;
}

}  // namespace

int main() {
    const std::vector<Case> cases = {{"opening", Board{}, quill::WhiteTurn, 4},
                                     {"middle game", middleGame(), quill::BlackTurn, 4}};
    constexpr int kRuns = 5;
    double totalNodes = 0;
    double totalSeconds = 0;
    for (const Case& c : cases) {
        std::vector<double> rates;
        std::uint64_t nodes = 0;
        double seconds = 0;
        for (int run = 0; run < kRuns; ++run) {
            Searcher searcher;
            SearchLimits limits;
            limits.maxDepth = c.depth;
            limits.minDepth = c.depth;
            const auto start = std::chrono::steady_clock::now();
            const auto result = searcher.search(Position(c.board, c.mover), limits);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rates.push_back(static_cast<double>(result.nodes) / took);
            nodes = result.nodes;
            seconds += took;
        }
        std::sort(rates.begin(), rates.end());
        std::printf("%s, depth %d: %llu nodes, median %.0f nodes/s\n", c.name, c.depth,
                    static_cast<unsigned long long>(nodes), rates[kRuns / 2]);
        totalNodes += static_cast<double>(nodes) * kRuns;
        totalSeconds += seconds;
    }
    std::printf("all: %.0f nodes/s\n", totalNodes / totalSeconds);
    return 0;
}
