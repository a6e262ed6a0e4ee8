// SPDX-License-Identifier: MIT
// The computer's strength: its levels against model players run through the
// engine in-process, and against each other. Each pairing plays its games with
// colours alternating; a game not won after the ply limit counts as a draw,
// and so does a game where nobody can win any more (game/reach.h), which the
// game's modes against another side end as drawn too. Not part of the test command: see
// docs/COMPUTER.md, which also writes the model players down.
//
//   strength [--games N] [--plies N] [--seed N] [--threads N] [--pairings a-b,c-d,...]
//            [--moves on]    (each game's moves, in the game's notation)
//
// Players: random, careful, fallible10, fallible30, humanlike, easy, normal,
// hard. The default pairings are those of the targets (see kTargets).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/evaluation.h"
#include "engine/level.h"
#include "engine/moves.h"
#include "engine/position.h"
#include "engine/search.h"
#include "engine/sight.h"
#include "game/notation.h"
#include "game/reach.h"

namespace quill::engine {
namespace {

struct MoveStats {
    long moves = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double longest = 0;
    double longestCpu = 0;  // the processor time of the longest move
    double mostCpu = 0;     // the longest processor time of any move
    double nodes = 0;
    long depths = 0;

    void add(const MoveStats& other) {
        moves += other.moves;
        seconds += other.seconds;
        cpuSeconds += other.cpuSeconds;
        if (other.longest > longest) {
            longest = other.longest;
            longestCpu = other.longestCpu;
        }
        mostCpu = std::max(mostCpu, other.mostCpu);
        nodes += other.nodes;
        depths += other.depths;
    }
};

// The processor time this thread has had: a move whose clock time is far above
// it was kept waiting by the machine, not by its search.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

class Player {
public:
    virtual ~Player() = default;
    // The move for the player to move; `lastMove` is the other player's last
    // move (none at the start).
    virtual Move choose(Position& position, std::mt19937_64& rng, Move lastMove) = 0;
    virtual const MoveStats* stats() const { return nullptr; }
};

template <typename T>
const T& pick(const std::vector<T>& pool, std::mt19937_64& rng) {
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
}

class RandomMover : public Player {
public:
    Move choose(Position& position, std::mt19937_64& rng, Move) override {
        generator_.generate(position, moves_);
        return pick(moves_, rng);
    }

private:
    MoveGenerator generator_;
    std::vector<Move> moves_;
};

// The chance of noticing one of the other player's threats; `madeFromAfar`
// when the move that made it pulled from four or more cells away.
using Sight = std::function<double(const Threat&, bool madeFromAfar)>;

// The careful plan: take a win in one; otherwise stop the other player's win
// in one; otherwise make a threat that leaves the other player no win in one;
// otherwise make a move that leaves none, one that adds a giving cell to its
// goal row (a step towards a threat) when there is one. Each of the other player's threats
// is noticed with the chance `sight` gives; one not noticed is left standing
// as if it were not there (the move is judged only on what it adds).
class CarefulPlayer : public Player {
public:
    explicit CarefulPlayer(Sight sight) : sight_(std::move(sight)) {}

    Move choose(Position& position, std::mt19937_64& rng, Move lastMove) override {
        const Side me = sideOf(position.mover());
        const Side them = otherSide(me);
        std::vector<Move> overlooked;  // the pulls of threats not noticed
        for (const Threat& threat : threatsOf(position, them)) {
            const bool made =
                !lastMove.isNone() && (lastMove.anchor == threat.pull.hover ||
                                       lastMove.anchorCell() == threat.pull.mirrorCell());
            const bool fromAfar = made && isFarPull(lastMove);
            if (std::uniform_real_distribution<double>(0, 1)(rng) >= sight_(threat, fromAfar)) {
                overlooked.push_back(threat.pull);
            }
        }
        generator_.generate(position, moves_);
        std::vector<Move> threats;
        std::vector<Move> building;
        std::vector<Move> safe;
        const int giversBefore = giversOnGoalRow(position, me);
        for (Move move : moves_) {
            Undo undo;
            const GamePhase next = playMove(position, move, undo);
            const bool won = isWon(next) && (next == WhiteWon) == (me == Side::White);
            bool looksSafe = !isWon(next);
            if (looksSafe) {
                for (const Threat& left : threatsOf(position, them)) {
                    looksSafe = looksSafe && std::find(overlooked.begin(), overlooked.end(),
                                                       left.pull) != overlooked.end();
                }
            }
            const bool threatens = looksSafe && countWinningPulls(position, me) > 0;
            const bool builds = looksSafe && giversOnGoalRow(position, me) > giversBefore;
            unplayMove(position, move, undo);
            if (won) {
                return move;
            }
            if (threatens) {
                threats.push_back(move);
            } else if (builds) {
                building.push_back(move);
            } else if (looksSafe) {
                safe.push_back(move);
            }
        }
        for (const std::vector<Move>* pool : {&threats, &building, &safe, &moves_}) {
            if (!pool->empty()) {
                return pick(*pool, rng);
            }
        }
        return {};
    }

private:
    Sight sight_;
    MoveGenerator generator_;
    std::vector<Move> moves_;
};

// The human-like player's sight, fixed once chosen: a threat of two halves two
// columns apart is seen 95 times in 100, each two columns more fewer; each
// mixed disk among its two cells, and a move that pulled from afar, make it
// harder to see still.
double humanSight(const Threat& threat, bool madeFromAfar) {
    static constexpr double bySpan[] = {0.95, 0.80, 0.65, 0.50};  // spans 2, 4, 6, 8
    double chance = bySpan[std::clamp(threat.span / 2 - 1, 0, 3)];
    chance *= std::pow(0.85, threat.mixedGivers);
    return madeFromAfar ? chance * 0.85 : chance;
}

class EnginePlayer : public Player {
public:
    explicit EnginePlayer(Level level) : level_(level) {}
    Move choose(Position& position, std::mt19937_64& rng, Move) override {
        const std::uint64_t seed = rng();
        const double cpuBefore = threadCpuSeconds();
        const double wallBefore = wallSeconds();
        const SearchResult found = chooseFor(searcher_, position, level_, seed);
        const double wall = wallSeconds() - wallBefore;
        const double cpu = threadCpuSeconds() - cpuBefore;
        ++stats_.moves;
        stats_.seconds += wall;
        stats_.cpuSeconds += cpu;
        if (wall > stats_.longest) {
            stats_.longest = wall;
            stats_.longestCpu = cpu;
        }
        stats_.mostCpu = std::max(stats_.mostCpu, cpu);
        stats_.nodes += static_cast<double>(found.nodes);
        stats_.depths += found.depth;
        const double clock = limitsFor(level_).seconds;
        if (clock > 0 && wall > clock + 0.2) {
            std::printf(
                "    slow move: %.3f s (%.3f s of processor time) against a %.1f s clock, "
                "depth %d, %llu nodes, position %s\n",
                wall, cpu, clock, found.depth, static_cast<unsigned long long>(found.nodes),
                positionText(position.toBoard(), position.mover()).c_str());
        }
        return found.move;
    }
    const MoveStats* stats() const override { return &stats_; }

private:
    Level level_;
    Searcher searcher_;
    MoveStats stats_;
};

bool isPlayerName(const std::string& name) {
    static const char* const names[] = {"random",    "careful", "fallible10", "fallible30",
                                        "humanlike", "easy",    "normal",     "hard"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::unique_ptr<Player> makePlayer(const std::string& name) {
    if (name == "random") {
        return std::make_unique<RandomMover>();
    }
    if (name == "careful") {
        return std::make_unique<CarefulPlayer>([](const Threat&, bool) { return 1.0; });
    }
    if (name == "fallible10" || name == "fallible30") {
        const double p = name == "fallible10" ? 0.1 : 0.3;
        return std::make_unique<CarefulPlayer>([p](const Threat&, bool) { return 1 - p; });
    }
    if (name == "humanlike") {
        return std::make_unique<CarefulPlayer>(humanSight);
    }
    return std::make_unique<EnginePlayer>(*levelNamed(name));
}

struct Tally {
    int wins = 0;  // by the first player of the pairing
    int losses = 0;
    int draws = 0;
    int deadDraws = 0;  // drawn before the ply limit: no halves left to win with
    long winPlies = 0;
    // By the first player's colour (0 White, 1 Black): its wins, their plies,
    // and the ply of its first threat in those of them where it made one.
    int winsAs[2] = {0, 0};
    long winPliesAs[2] = {0, 0};
    int threatenedAs[2] = {0, 0};
    long firstThreatAs[2] = {0, 0};
    long lossPlies = 0;
    long drawPlies = 0;
    MoveStats first;
    MoveStats second;

    int games() const { return wins + losses + draws; }
    int limitDraws() const { return draws - deadDraws; }
    double meanWinPlies() const { return wins ? double(winPlies) / wins : 0.0; }
};

// Plays one game; +1 when `first` wins, -1 when it loses, 0 for a draw. The
// moves made are added to `record` in the game's notation, a move that leaves
// its player a win in one (a threat) marked with '+'; `firstThreat` is the ply
// of the first player's first threat (0 when it made none).
int playGame(Player& first, Player& second, bool firstIsWhite, int plyLimit, std::mt19937_64& rng,
             int& plies, std::string& record, int& firstThreat) {
    Position position;
    Move lastMove;
    firstThreat = 0;
    for (plies = 0; plies < plyLimit;) {
        const bool whiteToMove = position.mover() == WhiteTurn;
        Player& mover = whiteToMove == firstIsWhite ? first : second;
        const Move move = mover.choose(position, rng, lastMove);
        record += " " + moveName(move.anchorCell(), move.hoverCell());
        Undo undo;
        const GamePhase next = playMove(position, move, undo);
        lastMove = move;
        ++plies;
        if (isWon(next)) {
            return (next == WhiteWon) == firstIsWhite ? 1 : -1;
        }
        const Side moved = whiteToMove ? Side::White : Side::Black;
        if (countWinningPulls(position, moved) > 0) {
            record += "+";
            if (firstThreat == 0 && whiteToMove == firstIsWhite) {
                firstThreat = plies;
            }
        }
        if (nobodyCanWin(position)) {
            break;
        }
    }
    return 0;
}

struct Pairing {
    std::string name;
    std::string first;
    std::string second;
    Tally tally;
};

std::string timeText(const MoveStats& stats) {
    if (stats.moves == 0) {
        return "";
    }
    char text[160];
    std::snprintf(text, sizeof text, "%.3f / %.3f s (cpu %.3f / %.3f s)",
                  stats.seconds / stats.moves, stats.longest, stats.cpuSeconds / stats.moves,
                  stats.mostCpu);
    return text;
}

void printPairing(const Pairing& pairing) {
    const Tally& t = pairing.tally;
    std::printf("| %s | %d | %d | %d | %d | %d | %.1f | %s%s%s |\n", pairing.name.c_str(),
                t.games(), t.wins, t.losses, t.draws, t.limitDraws(), t.meanWinPlies(),
                timeText(t.first).c_str(), t.first.moves && t.second.moves ? "; " : "",
                timeText(t.second).c_str());
}

const Pairing* find(const std::vector<Pairing>& pairings, const std::string& name) {
    for (const Pairing& pairing : pairings) {
        if (pairing.name == name) {
            return &pairing;
        }
    }
    return nullptr;
}

// The targets, printed as a table beside what was measured; a row whose
// pairings were not played says so.
void printTargets(const std::vector<Pairing>& pairings) {
    std::printf("\n| pairing | target | measured | met |\n|---|---|---|---|\n");
    auto row = [](const std::string& what, const std::string& target, const std::string& measured,
                  bool known, bool met) {
        std::printf("| %s | %s | %s | %s |\n", what.c_str(), target.c_str(),
                    known ? measured.c_str() : "not played",
                    !known ? "-"
                    : met  ? "yes"
                           : "NO");
    };
    char text[200];
    const char* easyTarget = "careful wins >= 50 %, <= 20 % of games reach the ply limit";
    if (const Pairing* p = find(pairings, "careful-easy")) {
        const Tally& t = p->tally;
        std::snprintf(text, sizeof text, "%.0f %% of %d won, %.0f %% at the ply limit",
                      100.0 * t.wins / t.games(), t.games(), 100.0 * t.limitDraws() / t.games());
        row("careful vs easy", easyTarget, text, true,
            2 * t.wins >= t.games() && 5 * t.limitDraws() <= t.games());
    } else {
        row("careful vs easy", easyTarget, "", false, false);
    }
    if (const Pairing* p = find(pairings, "easy-random")) {
        std::snprintf(text, sizeof text, "%.0f %% of %d", 100.0 * p->tally.wins / p->tally.games(),
                      p->tally.games());
        row("easy vs random", "easy wins >= 90 %", text, true,
            10 * p->tally.wins >= 9 * p->tally.games());
    } else {
        row("easy vs random", "easy wins >= 90 %", "", false, false);
    }
    for (const char* level : {"normal", "hard"}) {
        for (const char* model : {"careful", "fallible10", "fallible30", "humanlike", "random"}) {
            const std::string name = std::string(level) + "-" + model;
            const Pairing* p = find(pairings, name);
            if (p) {
                std::snprintf(text, sizeof text, "%d lost of %d (%d won, %.1f plies)",
                              p->tally.losses, p->tally.games(), p->tally.wins,
                              p->tally.meanWinPlies());
            }
            row(std::string(level) + " vs " + model, "0 losses", text, p != nullptr,
                p && p->tally.losses == 0);
        }
    }
    const Pairing* hard = find(pairings, "hard-humanlike");
    const Pairing* normal = find(pairings, "normal-humanlike");
    if (hard && normal) {
        const double ratio = hard->tally.meanWinPlies() / normal->tally.meanWinPlies();
        std::snprintf(text, sizeof text, "%.0f %% in %.1f plies = %.2f x normal's %.1f",
                      100.0 * hard->tally.wins / hard->tally.games(), hard->tally.meanWinPlies(),
                      ratio, normal->tally.meanWinPlies());
        row("hard vs humanlike", "hard wins >= 95 %, plies <= 0.6 x normal's", text, true,
            100 * hard->tally.wins >= 95 * hard->tally.games() && ratio <= 0.6);
    } else {
        row("hard vs humanlike", "hard wins >= 95 %, plies <= 0.6 x normal's", "", false, false);
    }
    for (const auto& [level, limit] :
         {std::pair<std::string, double>{"normal", 0.5}, {"hard", 2.0}}) {
        MoveStats all;
        for (const Pairing& pairing : pairings) {
            if (pairing.first == level) {
                all.add(pairing.tally.first);
            }
            if (pairing.second == level) {
                all.add(pairing.tally.second);
            }
        }
        std::snprintf(text, sizeof text, "%.3f s at most over %ld moves (cpu %.3f s at most)",
                      all.longest, all.moves, all.mostCpu);
        char target[40];
        std::snprintf(target, sizeof target, "%s <= %.1f s a move", level.c_str(), limit);
        row("time per move", target, text, all.moves > 0, all.longest <= limit);
    }
}

int run(int argc, char** argv) {
    int games = 100;
    int plyLimit = 300;
    int threads = 1;
    bool showMoves = false;
    std::uint64_t seed = 2026;
    std::string names =
        "careful-easy,easy-random,"
        "normal-careful,normal-fallible10,normal-fallible30,normal-humanlike,normal-random,"
        "hard-careful,hard-fallible10,hard-fallible30,hard-humanlike,hard-random";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--games") {
            games = std::atoi(argv[i + 1]);
        } else if (option == "--plies") {
            plyLimit = std::atoi(argv[i + 1]);
        } else if (option == "--seed") {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (option == "--threads") {
            threads = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--pairings") {
            names = argv[i + 1];
        } else if (option == "--moves") {
            showMoves = std::string(argv[i + 1]) == "on";
        } else {
            std::fprintf(stderr, "strength: unknown option '%s'\n", option.c_str());
            return 2;
        }
    }
    std::vector<Pairing> pairings;
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        const std::size_t dash = name.find('-');
        Pairing pairing{
            name, name.substr(0, dash), dash == std::string::npos ? "" : name.substr(dash + 1), {}};
        if (!isPlayerName(pairing.first) || !isPlayerName(pairing.second)) {
            std::fprintf(stderr, "strength: '%s' is not two players joined by '-'\n", name.c_str());
            return 2;
        }
        pairings.push_back(pairing);
    }
    std::printf(
        "%d games a pairing, colours alternating, cut at %d plies, seed %llu, %d threads\n\n",
        games, plyLimit, static_cast<unsigned long long>(seed), threads);

    // Every game is its own work: fresh players, and a generator seeded by the
    // seed, the pairing and the game, so the games are the same however many
    // threads play them.
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    auto work = [&] {
        for (std::size_t item; (item = next++) < pairings.size() * games;) {
            Pairing& pairing = pairings[item / games];
            const int game = static_cast<int>(item % games);
            std::seed_seq seeds{seed, static_cast<std::uint64_t>(item / games),
                                static_cast<std::uint64_t>(game)};
            std::mt19937_64 rng(seeds);
            auto first = makePlayer(pairing.first);
            auto second = makePlayer(pairing.second);
            const bool firstIsWhite = game % 2 == 0;
            int plies = 0;
            int firstThreat = 0;
            std::string record;
            const int outcome =
                playGame(*first, *second, firstIsWhite, plyLimit, rng, plies, record, firstThreat);
            std::lock_guard<std::mutex> guard(lock);
            Tally& t = pairing.tally;
            if (outcome > 0) {
                ++t.wins;
                t.winPlies += plies;
                const int colour = firstIsWhite ? 0 : 1;
                ++t.winsAs[colour];
                t.winPliesAs[colour] += plies;
                t.threatenedAs[colour] += firstThreat > 0;
                t.firstThreatAs[colour] += firstThreat;
            } else if (outcome < 0) {
                ++t.losses;
                t.lossPlies += plies;
            } else {
                ++t.draws;
                t.drawPlies += plies;
                t.deadDraws += plies < plyLimit;
            }
            if (first->stats()) {
                t.first.add(*first->stats());
            }
            if (second->stats()) {
                t.second.add(*second->stats());
            }
            const std::string result = outcome > 0   ? pairing.first + " wins"
                                       : outcome < 0 ? pairing.second + " wins"
                                       : plies < plyLimit
                                           ? std::string("draw, no halves left to win with")
                                           : std::string("draw at the ply limit");
            std::printf("  %s game %d (%s White): %s in %d plies\n", pairing.name.c_str(), game + 1,
                        firstIsWhite ? pairing.first.c_str() : pairing.second.c_str(),
                        result.c_str(), plies);
            if (showMoves) {
                std::printf("    moves:%s\n", record.c_str());
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

    std::printf(
        "\n| pairing | games | won | lost | drawn | of them at the ply limit | plies a won "
        "game | time a move: mean / longest (processor time: mean / longest) |\n"
        "|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Pairing& pairing : pairings) {
        printPairing(pairing);
    }
    for (const Pairing& pairing : pairings) {
        const Tally& t = pairing.tally;
        for (const auto& [who, stats] :
             {std::pair{pairing.first, &t.first}, {pairing.second, &t.second}}) {
            if (stats->moves > 0) {
                std::printf(
                    "%s, %s: %ld moves, mean depth %.1f, %.0f nodes/s; drawn games %.1f plies "
                    "(%d with no halves left)\n",
                    pairing.name.c_str(), who.c_str(), stats->moves,
                    double(stats->depths) / stats->moves, stats->nodes / stats->cpuSeconds,
                    t.draws ? double(t.drawPlies) / t.draws : 0.0, t.deadDraws);
            }
        }
        for (int colour = 0; colour < 2; ++colour) {
            if (t.winsAs[colour] > 0) {
                std::printf("%s, %s as %s: won %d in %.1f plies, its first threat at ply %.1f\n",
                            pairing.name.c_str(), pairing.first.c_str(),
                            colour == 0 ? "White" : "Black", t.winsAs[colour],
                            double(t.winPliesAs[colour]) / t.winsAs[colour],
                            double(t.firstThreatAs[colour]) / std::max(1, t.threatenedAs[colour]));
            }
        }
    }
    printTargets(pairings);
    return 0;
}

}  // namespace
}  // namespace quill::engine

int main(int argc, char** argv) {
    return quill::engine::run(argc, argv);
}
