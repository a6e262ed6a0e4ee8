// The computer's strength: matches between the levels and two simple movers,
// a random one and a greedy one (it wins in one when it can, and otherwise
// plays a random move that hands the other player no win in one). Each
// pairing plays its games with colours alternating; a game not won after the
// ply limit counts as a draw. Not part of the test command: see docs/COMPUTER.md.
//
//   strength [--games N] [--plies N] [--seed N] [--pairings a-b,c-d,...]
//
// Players: random, greedy, easy, normal, hard. The default pairings are every
// level against random and against greedy, and hard against normal.

#include <chrono>
#include <cstdio>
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
    double longest = 0;
    double nodes = 0;
    long depths = 0;
};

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
        std::vector<Move> safe;
        for (Move move : moves_) {
            Undo undo;
            const GamePhase next = playMove(position, move, undo);
            const bool won = isWon(next) && sideOf(next == WhiteWon ? WhiteTurn : BlackTurn) == me;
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
        const SearchResult found = searcher_.search(position, limitsFor(level_, rng()));
        ++stats_.moves;
        stats_.seconds += found.seconds;
        stats_.longest = std::max(stats_.longest, found.seconds);
        stats_.nodes += static_cast<double>(found.nodes);
        stats_.depths += found.depth;
        return found.move;
    }
    const MoveStats* stats() const override { return &stats_; }

private:
    Level level_;
    Searcher searcher_;
    MoveStats stats_;
};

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
    long plies = 0;  // over the decided games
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
    }
    return 0;
}

void printStats(const char* who, const MoveStats* stats) {
    if (stats == nullptr || stats->moves == 0) {
        return;
    }
    std::printf("    %s: %ld moves, %.3f s a move on average, %.3f s at most, mean depth %.1f, %.0f nodes/s\n",
                who, stats->moves, stats->seconds / stats->moves, stats->longest,
                static_cast<double>(stats->depths) / stats->moves, stats->nodes / stats->seconds);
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
            }
            std::printf("  %s game %d (%s White): %s in %d plies\n", pairing.c_str(), game + 1,
                        firstIsWhite ? firstName.c_str() : secondName.c_str(),
                        outcome > 0 ? (firstName + " wins").c_str()
                        : outcome < 0 ? (secondName + " wins").c_str()
                                      : "draw",
                        plies);
            std::fflush(stdout);
        }
        const int decided = tally.wins + tally.losses;
        std::printf("%s: %d won, %d lost, %d drawn of %d (%.0f%% won); decided games last %.1f plies\n",
                    pairing.c_str(), tally.wins, tally.losses, tally.draws, games,
                    100.0 * tally.wins / games, decided ? double(tally.plies) / decided : 0.0);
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
