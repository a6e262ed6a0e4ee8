// SPDX-License-Identifier: MIT
// The rules under Google Benchmark: the pull rule, pulls read off the board,
// committed drags of each kind and the winner scan.
//
// A committed move announces the next turn on standard output, as the game
// does; here those lines go to /dev/null and the benchmark's own report to
// the real standard output.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <iostream>

#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "game/move.h"

namespace quill {
namespace {

constexpr PieceKind kKinds[] = {Empty, White, Black, Mixed, HalfBlack, HalfWhite};

// Every (hover, mirror) pair in both turns: 72 calls an iteration.
void BM_PullRule(benchmark::State& state) {
    for (auto _ : state) {
        for (GamePhase mover : {WhiteTurn, BlackTurn}) {
            for (PieceKind hover : kKinds) {
                for (PieceKind mirror : kKinds) {
                    benchmark::DoNotOptimize(pullRule(hover, mirror, mover));
                }
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 72);
}
BENCHMARK(BM_PullRule);

// A board holding every kind, and the pull across each of the 9 x 9 cells
// towards its right-hand neighbour (the last column's mirror is off the board).
void BM_PullBetween(benchmark::State& state) {
    Board crowded;
    for (int slot = 0; slot < kCellCount; ++slot) {
        crowded.setKindAt({slot % kBoardSize, slot / kBoardSize}, kKinds[slot % 6]);
    }
    for (auto _ : state) {
        for (int row = 0; row < kBoardSize; ++row) {
            for (int col = 0; col < kBoardSize; ++col) {
                benchmark::DoNotOptimize(
                    crowded.pullBetween({col, row}, {col + 2, row}, WhiteTurn));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kCellCount);
}
BENCHMARK(BM_PullBetween);

// Sets up the running game's drag record as a press on `anchor` dragged to `hover`.
void pressAndDrag(CellCoord anchor, CellCoord hover) {
    const WorldPoint from = cellCentre(anchor.col, anchor.row);
    const WorldPoint to = cellCentre(hover.col, hover.row);
    dragSelection = DragSelection();
    dragSelection.updateHover(from.x, from.y);
    dragSelection.beginDrag();
    dragSelection.updateHover(to.x, to.y);
}

// Each committed move is undone by putting the cells it rewrote back, so that
// every iteration makes the same move. BM_CommitDrag_RestoreOnly times the
// putting back alone (one new Cell per cell, as the board does).
void BM_CommitDrag_TwoSided(benchmark::State& state) {
    board = Board();
    gamePhase = WhiteTurn;
    pressAndDrag({4, 1}, {4, 0});  // a Black disk gives a half to the empty (4, 1)
    for (auto _ : state) {
        dragSelection.commitDrag();
        board.setKindAt({4, 0}, Black);
        board.setKindAt({4, 1}, Empty);
        board.setKindAt({4, 2}, Empty);
    }
}
BENCHMARK(BM_CommitDrag_TwoSided);

void BM_CommitDrag_HomeRow(benchmark::State& state) {
    board = Board();
    board.setKindAt({4, 7}, HalfBlack);
    gamePhase = WhiteTurn;
    pressAndDrag({4, 8}, {4, 7});  // anchor on White's home row: only the hover gives
    for (auto _ : state) {
        dragSelection.commitDrag();
        board.setKindAt({4, 7}, HalfBlack);
        board.setKindAt({4, 8}, White);
    }
}
BENCHMARK(BM_CommitDrag_HomeRow);

void BM_CommitDrag_Refused(benchmark::State& state) {
    board = Board();
    gamePhase = WhiteTurn;
    pressAndDrag({4, 4}, {4, 4});  // released where it was pressed
    for (auto _ : state) {
        dragSelection.commitDrag();
    }
}
BENCHMARK(BM_CommitDrag_Refused);

void BM_CommitDrag_RestoreOnly(benchmark::State& state) {
    board = Board();
    for (auto _ : state) {
        board.setKindAt({4, 0}, Black);
        board.setKindAt({4, 1}, Empty);
        board.setKindAt({4, 2}, Empty);
    }
}
BENCHMARK(BM_CommitDrag_RestoreOnly);

// The winner scan over a board where nobody has won: both home rows, every column.
void BM_WinnerScan(benchmark::State& state) {
    const Board opening;
    for (auto _ : state) {
        benchmark::DoNotOptimize(phaseAfterMove(opening, WhiteTurn));
    }
}
BENCHMARK(BM_WinnerScan);

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The report keeps the real standard output; the game's console lines go to /dev/null.
    std::cout.flush();
    const int report = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (report < 0 || sink < 0 || dup2(sink, STDOUT_FILENO) < 0) {
        return 1;
    }
    close(sink);
    __gnu_cxx::stdio_filebuf<char> reportBuffer(report, std::ios::out);
    std::ostream reportStream(&reportBuffer);
    benchmark::ConsoleReporter reporter(
        benchmark::ConsoleReporter::OO_Tabular);  // plain text, no colour codes
    reporter.SetOutputStream(&reportStream);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
