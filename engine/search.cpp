// SPDX-License-Identifier: MIT
#include "engine/search.h"

#include <algorithm>
#include <chrono>

#include "engine/evaluation.h"
#include "engine/split_mix.h"

namespace quill::engine {
namespace {

constexpr int kInfinity = kWinScore + 1;
constexpr int kMaxPly = 128;
constexpr int kSortedMoves = 48;  // beyond these, later moves keep generation order

enum Bound : std::uint8_t { Exact = 1, Lower = 2, Upper = 3 };

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Win scores are stored relative to the node, so that they stay right wherever
// the position comes up again in the tree.
int toTable(int score, int ply) {
    return score > kWinBound ? score + ply : score < -kWinBound ? score - ply : score;
}
int fromTable(int score, int ply) {
    return score > kWinBound ? score - ply : score < -kWinBound ? score + ply : score;
}

int historyIndex(Move move) {
    return move.anchor * kCellCount + move.hover;
}

}  // namespace

Searcher::Searcher(int tableBits)
    : table_(std::size_t{1} << tableBits),
      tableMask_((std::uint64_t{1} << tableBits) - 1),
      moveLists_(kMaxPly),
      killers_(kMaxPly),
      history_(kCellCount * kCellCount, 0) {}

Searcher::Entry* Searcher::probe(std::uint64_t key) {
    Entry& entry = table_[key & tableMask_];
    return entry.key == key && entry.depth >= 0 ? &entry : nullptr;
}

void Searcher::store(std::uint64_t key, int depth, int score, int bound, Move move, int ply) {
    Entry& entry = table_[key & tableMask_];
    if (entry.key == key && entry.depth > depth) {
        return;  // keep the deeper result for the same position
    }
    entry.key = key;
    entry.score = toTable(score, ply);
    entry.move = move;
    entry.depth = static_cast<std::int8_t>(depth);
    entry.bound = static_cast<std::uint8_t>(bound);
}

bool Searcher::outOfTime() {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
        return true;
    }
    return limits_.seconds > 0 && iterationDepth_ > limits_.minDepth &&
           now() - startedAt_ > limits_.seconds;
}

int Searcher::leafScore(int ply) {
    int score = evaluate(position_, ply, limits_.ownPlanOnly, limits_.widePlans);
    if (limits_.noise > 0 && score > -kWinBound && score < kWinBound) {
        const std::uint64_t r = splitMix(position_.key() ^ limits_.seed);
        score += static_cast<int>(r % (2 * limits_.noise + 1)) - limits_.noise;
    }
    return score;
}

int Searcher::scoreAfter(GamePhase next, int depth, int ply, int alpha, int beta) {
    if (isWon(next)) {
        // A winning move leaves the player to move as it was: the one who made it.
        const bool moverWon = (next == WhiteWon) == (position_.mover() == WhiteTurn);
        return moverWon ? kWinScore - (ply + 1) : -(kWinScore - (ply + 1));
    }
    return -negamax(depth - 1, ply + 1, -beta, -alpha);
}

void Searcher::rememberCutoff(Move move, int depth, int ply) {
    std::array<Move, 2>& killers = killers_[ply];
    if (killers[0] != move) {
        killers[1] = killers[0];
        killers[0] = move;
    }
    history_[historyIndex(move)] += depth * depth;
}

void Searcher::orderMoves(std::vector<Move>& moves) const {
    auto higher = [this](Move a, Move b) {
        return history_[historyIndex(a)] > history_[historyIndex(b)];
    };
    if (moves.size() > kSortedMoves) {
        std::nth_element(moves.begin(), moves.begin() + kSortedMoves, moves.end(), higher);
        std::sort(moves.begin(), moves.begin() + kSortedMoves, higher);
    } else {
        std::sort(moves.begin(), moves.end(), higher);
    }
}

int Searcher::negamax(int depth, int ply, int alpha, int beta) {
    if ((++nodes_ & 1023) == 0 && outOfTime()) {
        aborted_ = true;
    }
    if (aborted_) {
        return 0;
    }
    if (depth <= 0 || ply >= kMaxPly - 1) {
        return leafScore(ply);
    }
    const Side mover = sideOf(position_.mover());
    if (countWinningPulls(position_, mover) > 0) {
        return kWinScore - (ply + 1);  // nothing beats winning with the next move
    }

    const std::uint64_t key = position_.key();
    Move tableMove;
    if (const Entry* entry = probe(key)) {
        tableMove = entry->move;
        if (entry->depth >= depth) {
            const int stored = fromTable(entry->score, ply);
            if (entry->bound == Exact || (entry->bound == Lower && stored >= beta) ||
                (entry->bound == Upper && stored <= alpha)) {
                return stored;
            }
        }
    }

    const int alphaAtEntry = alpha;
    int best = -kInfinity;
    Move bestMove;
    std::vector<std::uint64_t> searched;  // boards already reached from here
    // Searches one move; true when it ends the node (a cut-off, or the clock).
    auto tryMove = [&](Move move) {
        Undo undo;
        const GamePhase next = playMove(position_, move, undo);
        const std::uint64_t reached = position_.boardKey();
        const bool repeat = std::find(searched.begin(), searched.end(), reached) != searched.end();
        int score = 0;
        if (!repeat) {
            searched.push_back(reached);
            score = scoreAfter(next, depth, ply, alpha, beta);
        }
        unplayMove(position_, move, undo);
        if (repeat || aborted_) {
            return aborted_;
        }
        if (score > best) {
            best = score;
            bestMove = move;
        }
        alpha = std::max(alpha, score);
        if (alpha >= beta) {
            rememberCutoff(move, depth, ply);
            return true;
        }
        return false;
    };

    // The moves most likely to cut off first: the table's, a pass (the board
    // left as it is, often good enough to refute), and the killers.
    bool done = !tableMove.isNone() && tryMove(tableMove);
    if (!done) {
        const Move pass = generator_.passMove(position_);
        done = !pass.isNone() && tryMove(pass);
    }
    for (int k = 0; k < 2 && !done; ++k) {
        const Move killer = killers_[ply][k];
        done = !killer.isNone() && tryMove(killer);
    }
    if (!done && outOfTime()) {
        aborted_ = true;  // generating and searching every move is the slow part: look first
        return 0;
    }
    if (!done) {
        std::vector<Move>& moves = moveLists_[ply];
        generator_.generate(position_, moves, searched);
        orderMoves(moves);
        for (Move move : moves) {
            if (tryMove(move)) {
                break;
            }
        }
    }
    if (aborted_) {
        return 0;
    }
    const int bound = best >= beta ? Lower : best > alphaAtEntry ? Exact : Upper;
    store(key, depth, best, bound, bestMove, ply);
    return best;
}

SearchResult Searcher::search(const Position& root, const SearchLimits& limits,
                              const std::atomic<bool>* stop, const std::vector<Move>* only) {
    startedAt_ = now();
    limits_ = limits;
    stop_ = stop;
    aborted_ = false;
    nodes_ = 0;
    position_ = root;
    std::fill(table_.begin(), table_.end(), Entry{});
    std::fill(history_.begin(), history_.end(), 0);
    for (auto& killers : killers_) {
        killers = {Move{}, Move{}};
    }

    SearchResult result;
    std::vector<Move> rootMoves;
    if (only != nullptr) {
        rootMoves = *only;
    } else {
        generator_.generate(position_, rootMoves);
    }
    if (rootMoves.empty()) {
        return result;
    }
    result.move = rootMoves.front();

    for (int depth = 1; depth <= limits.maxDepth; ++depth) {
        iterationDepth_ = depth;
        int alpha = -kInfinity;
        Move bestMove;
        std::vector<std::pair<int, Move>> scored;
        for (Move move : rootMoves) {
            Undo undo;
            const GamePhase next = playMove(position_, move, undo);
            const int score = scoreAfter(next, depth, 0, alpha, kInfinity);
            unplayMove(position_, move, undo);
            if (aborted_) {
                break;
            }
            scored.emplace_back(score, move);
            if (score > alpha) {
                alpha = score;
                bestMove = move;
            }
        }
        if (aborted_) {
            // The last iteration's best was searched first at this depth, so
            // the best of the moves searched to the end is at least as good.
            if (!bestMove.isNone()) {
                result.move = bestMove;
                result.score = alpha;
            }
            break;
        }
        result.move = bestMove;
        result.score = alpha;
        result.depth = depth;
        // The best first; the others, whose scores are bounds, in the order they held.
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < scored.size(); ++i) {
            rootMoves[i] = scored[i].second;
        }
        const double elapsed = now() - startedAt_;
        const bool decided = alpha > kWinBound || alpha < -kWinBound;
        // An iteration takes several times the one before, so one begun past
        // half the clock would rarely finish.
        if (decided ||
            (limits.seconds > 0 && depth >= limits.minDepth && elapsed > limits.seconds * 0.5)) {
            break;
        }
    }
    result.nodes = nodes_;
    result.seconds = now() - startedAt_;
    return result;
}

}  // namespace quill::engine
