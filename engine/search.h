// SPDX-License-Identifier: MIT
#pragma once
// Alpha-beta search with iterative deepening under a clock, a transposition
// table and move ordering (the table's move, a pass, killer moves, history).
// It reads and writes nothing but its own copy of the position, so it can run
// on a worker thread while the game goes on.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/moves.h"
#include "engine/position.h"

namespace quill::engine {

struct SearchLimits {
    int maxDepth = 64;
    // The clock, in seconds; 0 searches to maxDepth whatever it takes.
    double seconds = 0;
    // Depths searched to the end whatever the clock says. 1 is enough to take
    // every win in one and to stop the other player's: the evaluation after
    // each move reads the winning pulls the other player is left with.
    int minDepth = 1;
    // Each evaluation is moved by up to this much either way, the same for the
    // same position and seed: a weaker, less predictable player.
    int noise = 0;
    std::uint64_t seed = 0;
    // Weigh only the mover's own build-up and the other player's threats
    // (evaluate's ownPlanOnly), at every node.
    bool ownPlanOnly = false;
    // Value giving cells near the ends of a goal row more (evaluate's widePlans).
    bool widePlans = false;
};

struct SearchResult {
    Move move;
    int score = 0;
    int depth = 0;  // the deepest iteration searched to the end
    std::uint64_t nodes = 0;
    double seconds = 0;
};

// Searches one position at a time. Its table and move lists are allocated once
// and cleared at each search, so a fixed depth always finds the same move.
class Searcher {
public:
    // A transposition table of 2^tableBits entries (16 bytes each).
    explicit Searcher(int tableBits = 20);

    // The best move found for the player to move in `root`, which must be a
    // turn of a game nobody has won. Setting `stop` ends the search at once
    // (its move is then the best found so far, or none). With `only`, the
    // move is one of those moves, which must be moves of `root`.
    SearchResult search(const Position& root, const SearchLimits& limits,
                        const std::atomic<bool>* stop = nullptr,
                        const std::vector<Move>* only = nullptr);

private:
    struct Entry {
        std::uint64_t key = 0;
        std::int32_t score = 0;
        Move move;
        std::int8_t depth = -1;
        std::uint8_t bound = 0;
    };

    int negamax(int depth, int ply, int alpha, int beta);
    int scoreAfter(GamePhase next, int depth, int ply, int alpha, int beta);
    int leafScore(int ply);
    void orderMoves(std::vector<Move>& moves) const;
    bool outOfTime();
    Entry* probe(std::uint64_t key);
    void store(std::uint64_t key, int depth, int score, int bound, Move move, int ply);
    void rememberCutoff(Move move, int depth, int ply);

    std::vector<Entry> table_;
    std::uint64_t tableMask_;
    MoveGenerator generator_;
    Position position_;
    SearchLimits limits_;
    const std::atomic<bool>* stop_ = nullptr;
    double startedAt_ = 0;
    int iterationDepth_ = 0;
    bool aborted_ = false;
    std::uint64_t nodes_ = 0;
    std::vector<std::vector<Move>> moveLists_;  // one per ply, reused
    std::vector<std::array<Move, 2>> killers_;
    std::vector<std::int32_t> history_;  // by anchor * 81 + hover
};

}  // namespace quill::engine
