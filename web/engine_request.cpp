// SPDX-License-Identifier: MIT
#include "web/engine_request.h"

namespace quill {
namespace {

// Packs the engine's request and answer into bytes and unpacks them on the other side. The writers
// check nothing; the readers check the size first, then the values that have limits, and give back
// nothing as soon as one fails. The request's writer and reader share these offsets, which must
// stay in step with kEngineRequestSize.
constexpr int kMoverAt = kCellCount;
constexpr int kLevelAt = kCellCount + 1;
constexpr int kSeedAt = kCellCount + 2;

}  // namespace

EngineRequest engineRequestFor(const Board& position, GamePhase mover, engine::Level level,
                               std::uint64_t seed) {
    EngineRequest request;
    for (int row = 0; row < kBoardSize; ++row) {
        for (int col = 0; col < kBoardSize; ++col) {
            // The reader turns a slot back into a cell with slot % kBoardSize and slot /
            // kBoardSize, so slotOf has to number the cells row by row.
            request.bytes[Board::slotOf({col, row})] =
                static_cast<char>(position.kindAt({col, row}));
        }
    }
    request.bytes[kMoverAt] = static_cast<char>(mover);
    request.bytes[kLevelAt] = static_cast<char>(level);
    for (int i = 0; i < 8; ++i) {
        // Highest byte first: i = 0 shifts by 56, i = 7 by 0.
        request.bytes[kSeedAt + i] = static_cast<char>((seed >> (56 - 8 * i)) & 0xff);
    }
    return request;
}

std::optional<EngineJob> readEngineRequest(const char* data, int size) {
    if (data == nullptr || size != kEngineRequestSize) {
        return std::nullopt;
    }
    // Unsigned because char may be signed: a byte of -1 becomes 255 and fails the upper limits,
    // and a seed byte cannot spread its sign over the bytes already gathered.
    const auto byte = [data](int at) { return static_cast<unsigned char>(data[at]); };
    EngineJob job;
    for (int slot = 0; slot < kCellCount; ++slot) {
        if (byte(slot) > HalfWhite) {
            return std::nullopt;
        }
        job.board.setKindAt({slot % kBoardSize, slot / kBoardSize},
                            static_cast<PieceKind>(byte(slot)));
    }
    // GamePhase has values that are no one's turn, so the two sides are named rather than tested
    // as a range.
    if (byte(kMoverAt) != BlackTurn && byte(kMoverAt) != WhiteTurn) {
        return std::nullopt;
    }
    job.mover = static_cast<GamePhase>(byte(kMoverAt));
    if (byte(kLevelAt) > static_cast<int>(engine::Level::Hard)) {
        return std::nullopt;
    }
    job.level = static_cast<engine::Level>(byte(kLevelAt));
    for (int i = 0; i < 8; ++i) {
        job.seed = (job.seed << 8) | byte(kSeedAt + i);
    }
    return job;
}

std::array<char, kEngineAnswerSize> engineAnswerFor(const engine::ComputerMove& move) {
    return {static_cast<char>(move.anchor.col), static_cast<char>(move.anchor.row),
            static_cast<char>(move.hover.col),  static_cast<char>(move.hover.row),
            static_cast<char>(move.mirror.col), static_cast<char>(move.mirror.row)};
}

std::optional<engine::ComputerMove> readEngineAnswer(const char* data, int size) {
    if (data == nullptr || size != kEngineAnswerSize) {
        return std::nullopt;
    }
    // Signed whatever the platform's char is, since a mirror off the board can have negative
    // coordinates.
    const auto number = [data](int at) {
        return static_cast<int>(static_cast<signed char>(data[at]));
    };
    const engine::ComputerMove move{
        {number(0), number(1)}, {number(2), number(3)}, {number(4), number(5)}};
    // The mirror is the hover reflected through the anchor: anchor {0, 8} and hover {2, 6} give
    // {-2, 10}.
    const CellCoord mirror{2 * move.anchor.col - move.hover.col,
                           2 * move.anchor.row - move.hover.row};
    if (!move.anchor.isOnBoard() || !move.hover.isOnBoard() || move.mirror != mirror) {
        return std::nullopt;
    }
    return move;
}

}  // namespace quill
