// SPDX-License-Identifier: MIT
#pragma once
// The messages between the browser page and the engine's Web Worker: the
// position and how to search it, and the move found. Both are fixed byte
// forms, read only after their size and every value are checked. No GL,
// GLUT, SDL or emscripten here, so they are tested natively.
//
//   request  81 cells row by row (PieceKind 0-5), the mover (2 Black, 3 White),
//            the level (0 easy, 1 normal, 2 hard), the seed (8 bytes, big-endian)
//   answer   anchor, hover and mirror: column and row each (the mirror may lie off the board)

#include <array>
#include <cstdint>
#include <optional>

#include "engine/level.h"
#include "game/board.h"

namespace quill {

constexpr const char* kEngineWorkerScript = "quillmere_engine.js";
constexpr const char* kEngineWorkerFunction = "chooseComputerMove";

constexpr int kEngineRequestSize = kCellCount + 1 + 1 + 8;
constexpr int kEngineAnswerSize = 6;

struct EngineRequest {
    std::array<char, kEngineRequestSize> bytes{};
};

struct EngineJob {
    Board board;
    GamePhase mover = WhiteTurn;
    engine::Level level = engine::Level::Normal;
    std::uint64_t seed = 0;
};

EngineRequest engineRequestFor(const Board& position, GamePhase mover, engine::Level level,
                               std::uint64_t seed);
// The job a request asks for; nothing when it is not one.
std::optional<EngineJob> readEngineRequest(const char* data, int size);

std::array<char, kEngineAnswerSize> engineAnswerFor(const engine::ComputerMove& move);
// The move an answer gives; nothing when it is not one (anchor and hover on
// the board, the mirror opposite the hover, on the board or not).
std::optional<engine::ComputerMove> readEngineAnswer(const char* data, int size);

}  // namespace quill
