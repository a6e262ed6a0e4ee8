#include "engine/level.h"

#include "engine/position.h"

namespace quill::engine {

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
        case Level::Easy: return "easy";
        case Level::Normal: return "normal";
        case Level::Hard: return "hard";
    }
    return "normal";
}

SearchLimits limitsFor(Level level, std::uint64_t seed) {
    SearchLimits limits;
    limits.seed = seed;
    switch (level) {
        case Level::Easy:
            limits.maxDepth = 2;
            limits.noise = 120;
            break;
        case Level::Normal:
            limits.seconds = 0.3;
            break;
        case Level::Hard:
            limits.seconds = 1.5;
            break;
    }
    return limits;
}

ComputerMove chooseMove(Searcher& searcher, const Board& board, GamePhase mover, Level level,
                        std::uint64_t seed, const std::atomic<bool>* stop) {
    const SearchResult found = searcher.search(Position(board, mover), limitsFor(level, seed), stop);
    return {found.move.anchorCell(), found.move.hoverCell(), found.move.mirrorCell()};
}

}  // namespace quill::engine
