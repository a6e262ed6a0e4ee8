// SPDX-License-Identifier: MIT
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

// How each level chooses, on top of its search:
//   easy    takes a win in one, but may overlook a threat of the other
//           player's, the more often the harder it is to see (engine/sight.h);
//           then it plays on as if the threat were not there; and one time
//           in five it lets a safe threat of its own go by, playing a safe
//           move that makes none;
//   normal  never leaves a win in one, and makes a threat whenever it can
//           without leaving one: its search picks among those threats;
//   hard    as normal, but makes the threat a person is least likely to see,
//           its search deciding only between threats rated alike; with no
//           threat to make and no giving cell of its own, it makes one; its
//           search values giving cells the nearer the ends of its goal row,
//           for wide threats later.
// Normal and hard answer at once when only one move leaves no win in one.
// `seed` gives easy's blind spots and blur; the search's move is the answer.
SearchResult chooseFor(Searcher& searcher, const Position& position, Level level,
                       std::uint64_t seed, const std::atomic<bool>* stop = nullptr);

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
