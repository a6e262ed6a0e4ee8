// SPDX-License-Identifier: MIT
#include "engine/level.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "engine/evaluation.h"
#include "engine/position.h"
#include "engine/sight.h"

namespace quill::engine {
namespace {

// Easy sees a threat this much less often than a person would (engine/sight.h).
constexpr double kBeginnerSight = 0.8;
// Easy makes a threat it could make safely this often; otherwise it lets the
// chance go by, as a beginner does, and the player gets a free move. Pressing
// on every move, it kept a careful player answering threats until the halves
// ran out: many games went on for hundreds of moves with nobody winning.
constexpr double kBeginnerPress = 0.8;
// Hard's threats whose chances of being missed lie this close to the best
// one's are alike to it; its search chooses among them, on this clock.
constexpr double kMissAlike = 0.02;
constexpr double kTieBreakSeconds = 0.2;

// The moves of a position by what they do at once.
struct MoveSorts {
    std::vector<Move> all;
    std::vector<Move> wins;
    std::vector<Move> safe;         // the other player is left no win in one
    std::vector<Move> safeThreats;  // safe, and the mover has a win in one next
    std::vector<Move> safeBuilds;   // safe, and the mover has more giving cells than before
    std::vector<Move> unanswered;   // the other player's win in one still stands
    int giversHeld = 0;             // the mover's giving cells on its goal row before moving
};

MoveSorts sortMoves(Position& position) {
    MoveSorts sorts;
    MoveGenerator generator;
    generator.generate(position, sorts.all);
    const Side me = sideOf(position.mover());
    sorts.giversHeld = giversOnGoalRow(position, me);
    for (Move move : sorts.all) {
        Undo undo;
        const GamePhase next = playMove(position, move, undo);
        if (isWon(next)) {
            if ((next == WhiteWon) == (me == Side::White)) {
                sorts.wins.push_back(move);
            }
        } else if (countWinningPulls(position, otherSide(me)) > 0) {
            sorts.unanswered.push_back(move);
        } else {
            sorts.safe.push_back(move);
            if (countWinningPulls(position, me) > 0) {
                sorts.safeThreats.push_back(move);
            } else if (giversOnGoalRow(position, me) > sorts.giversHeld) {
                sorts.safeBuilds.push_back(move);
            }
        }
        unplayMove(position, move, undo);
    }
    return sorts;
}

SearchResult answerAtOnce(Move move) {
    SearchResult result;
    result.move = move;
    return result;
}

SearchResult chooseEasy(Searcher& searcher, Position& position, const MoveSorts& sorts,
                        const SearchLimits& limits, const std::atomic<bool>* stop) {
    if (!sorts.wins.empty()) {
        return answerAtOnce(sorts.wins.front());
    }
    std::mt19937_64 rng(limits.seed);
    std::uniform_real_distribution<double> chance(0, 1);
    const std::vector<Threat> threats = threatsOf(position, otherSide(sideOf(position.mover())));
    bool seen = threats.empty();
    for (const Threat& threat : threats) {
        seen = chance(rng) < kBeginnerSight * noticeChance(threat, false) || seen;
    }
    if (!seen && !sorts.unanswered.empty()) {
        // Blind to the threat, it plays on with a move that leaves it standing.
        return answerAtOnce(sorts.unanswered[rng() % sorts.unanswered.size()]);
    }
    if (!sorts.safeThreats.empty() && chance(rng) >= kBeginnerPress) {
        // A free move let go: the safe moves that make no threat. A threat it
        // has seen is still answered, since every answer is a safe move.
        std::vector<Move> quiet;
        for (Move move : sorts.safe) {
            if (std::find(sorts.safeThreats.begin(), sorts.safeThreats.end(), move) ==
                sorts.safeThreats.end()) {
                quiet.push_back(move);
            }
        }
        if (!quiet.empty()) {
            return searcher.search(position, limits, stop, &quiet);
        }
    }
    return searcher.search(position, limits, stop);
}

SearchResult choosePressing(Searcher& searcher, Position& position, const MoveSorts& sorts,
                            Level level, const SearchLimits& limits,
                            const std::atomic<bool>* stop) {
    if (!sorts.wins.empty()) {
        return answerAtOnce(sorts.wins.front());
    }
    if (sorts.safe.size() == 1) {
        return answerAtOnce(sorts.safe.front());
    }
    SearchLimits tieBreak = limits;
    tieBreak.seconds = kTieBreakSeconds;
    if (sorts.safeThreats.empty()) {
        // Hard keeps a giving cell on its goal row whenever it can, so that its
        // first free move after the other player's threats run out is a threat.
        if (level == Level::Hard && sorts.giversHeld == 0 && !sorts.safeBuilds.empty()) {
            return searcher.search(position, tieBreak, stop, &sorts.safeBuilds);
        }
        return searcher.search(position, limits, stop);
    }
    if (level == Level::Normal) {
        return searcher.search(position, limits, stop, &sorts.safeThreats);
    }
    // Hard: the threats least likely to be seen.
    const Side me = sideOf(position.mover());
    std::vector<double> missed;
    double best = 0;
    for (Move move : sorts.safeThreats) {
        Undo undo;
        playMove(position, move, undo);
        missed.push_back(missChance(threatsOf(position, me), isFarPull(move)));
        unplayMove(position, move, undo);
        best = std::max(best, missed.back());
    }
    std::vector<Move> hidden;
    for (std::size_t i = 0; i < missed.size(); ++i) {
        if (missed[i] >= best - kMissAlike) {
            hidden.push_back(sorts.safeThreats[i]);
        }
    }
    if (hidden.size() == 1) {
        return answerAtOnce(hidden.front());
    }
    return searcher.search(position, tieBreak, stop, &hidden);
}

}  // namespace

std::optional<Level> levelNamed(std::string_view name) {
    if (name == "easy") {
        return Level::Easy;
    }
    if (name == "normal") {
        return Level::Normal;
    }
    if (name == "hard") {
        return Level::Hard;
    }
    return std::nullopt;
}

std::string_view nameOf(Level level) {
    switch (level) {
        case Level::Easy:
            return "easy";
        case Level::Normal:
            return "normal";
        case Level::Hard:
            return "hard";
    }
    return "normal";
}

SearchLimits limitsFor(Level level, std::uint64_t seed) {
    SearchLimits limits;
    limits.seed = seed;
    switch (level) {
        case Level::Easy:
            limits.maxDepth = 2;
            limits.minDepth = 2;
            limits.noise = 120;
            limits.ownPlanOnly = true;
            break;
        case Level::Normal:
            limits.seconds = 0.3;
            break;
        case Level::Hard:
            limits.seconds = 0.6;
            limits.widePlans = true;
            break;
    }
    return limits;
}

SearchResult chooseFor(Searcher& searcher, const Position& position, Level level,
                       std::uint64_t seed, const std::atomic<bool>* stop) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point startedAt = Clock::now();
    Position root = position;
    const MoveSorts sorts = sortMoves(root);
    const SearchLimits limits = limitsFor(level, seed);
    SearchResult result = level == Level::Easy
                              ? chooseEasy(searcher, root, sorts, limits, stop)
                              : choosePressing(searcher, root, sorts, level, limits, stop);
    result.seconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
    return result;
}

ComputerMove chooseMove(Searcher& searcher, const Board& board, GamePhase mover, Level level,
                        std::uint64_t seed, const std::atomic<bool>* stop) {
    const SearchResult found = chooseFor(searcher, Position(board, mover), level, seed, stop);
    return {found.move.anchorCell(), found.move.hoverCell(), found.move.mirrorCell()};
}

}  // namespace quill::engine
