// The computer's strength: matches between the levels and two simple movers,
// a random one and a greedy one (it wins in one when it can, and otherwise
// plays a random move that hands the other player no win in one). Each
// pairing plays its games with colours alternating; a game not won after the
// ply limit counts as a draw, and so does a game where neither player has two
// halves of its colour left (no pull makes a half, so neither can ever complete
// a whole disk: the game could only be drawn at the ply limit). Not part of the
// test command: see docs/COMPUTER.md.
//
//   strength [--games N] [--plies N] [--seed N] [--pairings a-b,c-d,...]
//
// Players: random, greedy, easy, normal, hard. The default pairings are every
// level against random and against greedy, and hard against normal.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/evaluation.h"
#include "engine/level.h"
#include "engine/moves.h"
#include "engine/position.h"
#include "engine/search.h"

namespace quill::engine {
namespace {

struct MoveStats {
    long moves = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double longest = 0;
    double longestCpu = 0;  // the processor time of the longest move
    double nodes = 0;
    long depths = 0;
};

// The processor time this thread has had: a move whose clock time is far above
// it was kept waiting by the machine, not by its search.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The 81 kinds as digits, row by row from the top, then who is to move.
std::string describe(const Position& position) {
    std::string text;
    for (int slot = 0; slot < kCellCount; ++slot) {
        text += static_cast<char>('0' + position.kindAtSlot(slot));
    }
    return text + (position.mover() == WhiteTurn ? " W" : " B");
}

class Player {
public:
    virtual ~Player() = default;
    virtual Move choose(Position& position, std::mt19937_64& rng) = 0;
    virtual const MoveStats* stats() const { return nullptr; }
};

class RandomMover : public Player {
public:
    Move choose(Position& position, std::mt19937_64& rng) override {
        generator_.generate(position, moves_);
        return moves_[std::uniform_int_distribution<std::size_t>(0, moves_.size() - 1)(rng)];
    }

private:
    MoveGenerator generator_;
    std::vector<Move> moves_;
};

class GreedyMover : public Player {
public:
    Move choose(Position& position, std::mt19937_64& rng) override {
        generator_.generate(position, moves_);
        const Side me = sideOf(position.mover());
        const GamePhase myWin = me == Side::White ? WhiteWon : BlackWon;
        std::vector<Move> safe;
        for (Move move : moves_) {
            Undo undo;
            const GamePhase next = playMove(position, move, undo);
            const bool won = next == myWin;
            const bool handsOver = isWon(next) ? !won : countWinningPulls(position, otherSide(me)) > 0;
            unplayMove(position, move, undo);
            if (won) {
                return move;
            }
            if (!handsOver) {
                safe.push_back(move);
            }
        }
        const std::vector<Move>& pool = safe.empty() ? moves_ : safe;
        return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
    }

private:
    MoveGenerator generator_;
    std::vector<Move> moves_;
};

class EnginePlayer : public Player {
public:
    explicit EnginePlayer(Level level) : level_(level) {}
    Move choose(Position& position, std::mt19937_64& rng) override {
        const SearchLimits limits = limitsFor(level_, rng());
        const double cpuBefore = threadCpuSeconds();
        const SearchResult found = searcher_.search(position, limits);
        const double cpu = threadCpuSeconds() - cpuBefore;
        ++stats_.moves;
        stats_.seconds += found.seconds;
        stats_.cpuSeconds += cpu;
        if (found.seconds > stats_.longest) {
            stats_.longest = found.seconds;
            stats_.longestCpu = cpu;
        }
        stats_.nodes += static_cast<double>(found.nodes);
        stats_.depths += found.depth;
        if (limits.seconds > 0 && found.seconds > 2 * limits.seconds) {
            std::printf("    slow move: %.3f s (%.3f s of processor time) against a %.1f s clock, "
                        "depth %d, %llu nodes, position %s\n",
                        found.seconds, cpu, limits.seconds, found.depth,
                        static_cast<unsigned long long>(found.nodes), describe(position).c_str());
        }
        return found.move;
    }
    const MoveStats* stats() const override { return &stats_; }

private:
    Level level_;
    Searcher searcher_;
    MoveStats stats_;
};

// True when neither player has two halves of its colour left on the board.
bool neitherCanWin(const Position& position) {
    int white = 0;
    int black = 0;
    for (int slot = 0; slot < kCellCount; ++slot) {
        const PieceKind kind = position.kindAtSlot(slot);
        white += kind == White ? 2 : kind == HalfWhite || kind == Mixed ? 1 : 0;
        black += kind == Black ? 2 : kind == HalfBlack || kind == Mixed ? 1 : 0;
    }
    return white < 2 && black < 2;
}

std::unique_ptr<Player> makePlayer(const std::string& name) {
    if (name == "random") {
        return std::make_unique<RandomMover>();
    }
    if (name == "greedy") {
        return std::make_unique<GreedyMover>();
    }
    if (const auto level = levelNamed(name)) {
        return std::make_unique<EnginePlayer>(*level);
    }
    std::fprintf(stderr, "strength: no player called '%s'\n", name.c_str());
    std::exit(2);
}

struct Tally {
    int wins = 0;    // by the first player of the pairing
    int losses = 0;
    int draws = 0;
    int deadDraws = 0;  // drawn before the ply limit: no halves left to win with
    long plies = 0;     // over the decided games
    long drawPlies = 0;
};

// Plays one game; +1 when `first` wins, -1 when it loses, 0 for a draw.
int playGame(Player& first, Player& second, bool firstIsWhite, int plyLimit,
             std::mt19937_64& rng, int& plies) {
    Position position;
    for (plies = 0; plies < plyLimit;) {
        const bool whiteToMove = position.mover() == WhiteTurn;
        Player& mover = whiteToMove == firstIsWhite ? first : second;
        Undo undo;
        const GamePhase next = playMove(position, mover.choose(position, rng), undo);
        ++plies;
        if (isWon(next)) {
            return (next == WhiteWon) == firstIsWhite ? 1 : -1;
        }
        if (neitherCanWin(position)) {
            break;
        }
    }
    return 0;
}

void printStats(const char* who, const MoveStats* stats) {
    if (stats == nullptr || stats->moves == 0) {
        return;
    }
    std::printf("    %s: %ld moves, %.3f s a move on average (%.3f s of processor time), "
                "%.3f s at most (%.3f s of processor time), mean depth %.1f, %.0f nodes/s\n",
                who, stats->moves, stats->seconds / stats->moves, stats->cpuSeconds / stats->moves,
                stats->longest, stats->longestCpu, static_cast<double>(stats->depths) / stats->moves,
                stats->nodes / stats->seconds);
}

int run(int argc, char** argv) {
    int games = 100;
    int plyLimit = 300;
    std::uint64_t seed = 2026;
    std::string pairings =
        "easy-random,normal-random,hard-random,easy-greedy,normal-greedy,hard-greedy,hard-normal";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--games") {
            games = std::atoi(argv[i + 1]);
        } else if (option == "--plies") {
            plyLimit = std::atoi(argv[i + 1]);
        } else if (option == "--seed") {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--pairings") {
            pairings = argv[i + 1];
        } else {
            std::fprintf(stderr, "strength: unknown option '%s'\n", option.c_str());
            return 2;
        }
    }
    std::printf("%d games a pairing, colours alternating, cut at %d plies, seed %llu\n\n", games,
                plyLimit, static_cast<unsigned long long>(seed));
    std::istringstream list(pairings);
    for (std::string pairing; std::getline(list, pairing, ',');) {
        const std::size_t dash = pairing.find('-');
        const std::string firstName = pairing.substr(0, dash);
        const std::string secondName = pairing.substr(dash + 1);
        auto first = makePlayer(firstName);
        auto second = makePlayer(secondName);
        std::mt19937_64 rng(seed);
        Tally tally;
        for (int game = 0; game < games; ++game) {
            int plies = 0;
            const bool firstIsWhite = game % 2 == 0;
            const int outcome = playGame(*first, *second, firstIsWhite, plyLimit, rng, plies);
            (outcome > 0 ? tally.wins : outcome < 0 ? tally.losses : tally.draws)++;
            if (outcome != 0) {
                tally.plies += plies;
            } else {
                tally.drawPlies += plies;
                tally.deadDraws += plies < plyLimit;
            }
            const std::string result = outcome > 0   ? firstName + " wins"
                                       : outcome < 0 ? secondName + " wins"
                                       : plies < plyLimit ? std::string("draw, no halves left to win with")
                                                          : std::string("draw at the ply limit");
            std::printf("  %s game %d (%s White): %s in %d plies\n", pairing.c_str(), game + 1,
                        firstIsWhite ? firstName.c_str() : secondName.c_str(), result.c_str(), plies);
            std::fflush(stdout);
        }
        const int decided = tally.wins + tally.losses;
        std::printf("%s: %d won, %d lost, %d drawn (%d with no halves left) of %d (%.0f%% won); "
                    "decided games last %.1f plies, drawn ones %.1f\n",
                    pairing.c_str(), tally.wins, tally.losses, tally.draws, tally.deadDraws, games,
                    100.0 * tally.wins / games, decided ? double(tally.plies) / decided : 0.0,
                    tally.draws ? double(tally.drawPlies) / tally.draws : 0.0);
        printStats(firstName.c_str(), first->stats());
        printStats(secondName.c_str(), second->stats());
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace
}  // namespace quill::engine

int main(int argc, char** argv) { return quill::engine::run(argc, argv); }
