#pragma once
// The computer's levels, and the one call the game makes: the computer's
// move for a board and a turn.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/search.h"
#include "game/board.h"
#include "game/cell_coord.h"
#include "game/game_phase.h"

namespace quill::engine {

enum class Level { Easy, Normal, Hard };

// "easy", "normal" or "hard"; nothing for any other word.
std::optional<Level> levelNamed(std::string_view name);
std::string_view nameOf(Level level);

// How each level searches: easy looks two moves ahead with its evaluation
// blurred by `seed`; normal and hard deepen until their clocks run out.
SearchLimits limitsFor(Level level, std::uint64_t seed = 0);

// The computer's move as the drag a player would make.
struct ComputerMove {
    CellCoord anchor;
    CellCoord hover;
    CellCoord mirror;
};

// Searches `board` with `mover` to move at `level`. Setting `stop` cuts the
// search short; the answer is then of no use.
ComputerMove chooseMove(Searcher& searcher, const Board& board, GamePhase mover, Level level,
                        std::uint64_t seed, const std::atomic<bool>* stop = nullptr);

}  // namespace quill::engine
