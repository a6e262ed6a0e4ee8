// SPDX-License-Identifier: MIT
// Checks, on positions from random games, what docs/COMPUTER.md argues: a
// player who had no win in one before its move never leaves the other player
// without a reply that stops every win in one it makes. So a player who never
// leaves a win in one is never beaten, and such players always draw.
//
//   defence_check [--games N] [--seed N]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/evaluation.h"
#include "engine/moves.h"
#include "engine/position.h"

namespace quill::engine {
namespace {

// True when the player to move has a move that neither loses at once nor
// leaves the other player a win in one.
bool canStopEveryWin(Position& position, MoveGenerator& generator) {
    const Side attacker = otherSide(sideOf(position.mover()));
    std::vector<Move> replies;
    generator.generate(position, replies);
    for (Move reply : replies) {
        Undo undo;
        const GamePhase next = playMove(position, reply, undo);
        const bool safe = !isWon(next) && countWinningPulls(position, attacker) == 0;
        unplayMove(position, reply, undo);
        if (safe) {
            return true;
        }
    }
    return false;
}

int run(int argc, char** argv) {
    int games = 3000;
    std::uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--games") {
            games = std::atoi(argv[i + 1]);
        } else if (option == "--seed") {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "defence_check: unknown option '%s'\n", option.c_str());
            return 2;
        }
    }
    std::mt19937_64 rng(seed);
    MoveGenerator generator;
    std::vector<Move> moves;
    long checked = 0;
    long threatened = 0;
    long lost = 0;
    for (int game = 0; game < games; ++game) {
        Position position;
        for (int ply = 0; ply < 300; ++ply) {
            const bool moverHadWin = countWinningPulls(position, sideOf(position.mover())) > 0;
            // A random move that does not end the game.
            generator.generate(position, moves);
            std::shuffle(moves.begin(), moves.end(), rng);
            const auto made = std::find_if(moves.begin(), moves.end(), [&](Move move) {
                Undo undo;
                if (!isWon(playMove(position, move, undo))) {
                    return true;
                }
                unplayMove(position, move, undo);
                return false;
            });
            if (made == moves.end()) {
                break;
            }
            const Side mover = sideOf(position.mover());
            if (moverHadWin || countWinningPulls(position, mover) > 0) {
                continue;  // an old threat left standing, or the player to move wins
            }
            ++checked;
            if (countWinningPulls(position, otherSide(mover)) > 0) {
                ++threatened;
                lost += !canStopEveryWin(position, generator);
            }
        }
    }
    std::printf(
        "%ld positions after a move made with no win in one standing; "
        "%ld threaten a win in one; %ld of those cannot be stopped\n",
        checked, threatened, lost);
    return lost == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quill::engine

int main(int argc, char** argv) {
    return quill::engine::run(argc, argv);
}
