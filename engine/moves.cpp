// SPDX-License-Identifier: MIT
#include "engine/moves.h"

#include <cassert>

#include "game/pull_result.h"

namespace quill::engine {
namespace {

// Lists the drags the game accepts, makes and unmakes them on a Position, and picks one move per
// outcome. The drag list is built once and shared; generate and passMove walk it, playing a drag,
// reading the board key it leaves and taking it back, so the position ends as it began. Each
// playMove fills the Undo that unplayMove needs, so moves nested on one position must be undone in
// reverse order.
CellCoord cellOf(int slot) {
    return {slot % kBoardSize, slot / kBoardSize};
}

std::vector<Candidate> buildCandidates() {
    std::vector<Candidate> drags;
    // The anchor loop is the outer one, so one anchor's drags stay together; generate relies on
    // this to skip repeats by remembering a single anchor.
    for (int anchor = 0; anchor < kCellCount; ++anchor) {
        for (int hover = 0; hover < kCellCount; ++hover) {
            const CellCoord a = cellOf(anchor);
            const CellCoord h = cellOf(hover);
            const CellCoord m = {2 * a.col - h.col, 2 * a.row - h.row};
            switch (classifyDrag(a, h, m)) {
                case DragMove::TwoSided: {
                    const int mirror = Board::slotOf(m);
                    // Both orientations of a two-sided drag come up in these loops, and this keeps
                    // one: for anchor 40, hover 39 has mirror 41 and stays, while hover 41 has
                    // mirror 39 and is dropped.
                    if (hover < mirror) {
                        drags.push_back({static_cast<std::uint8_t>(anchor),
                                         static_cast<std::uint8_t>(hover),
                                         static_cast<std::uint8_t>(mirror)});
                    }
                    break;
                }
                case DragMove::HomeRow:
                    drags.push_back({static_cast<std::uint8_t>(anchor),
                                     static_cast<std::uint8_t>(hover), kNoSlot});
                    break;
                case DragMove::Refused:
                    break;
            }
        }
    }
    return drags;
}

}  // namespace

Move moveOf(CellCoord anchor, CellCoord hover) {
    return {static_cast<std::uint8_t>(Board::slotOf(anchor)),
            static_cast<std::uint8_t>(Board::slotOf(hover))};
}

GamePhase playMove(Position& position, Move move, Undo& undo) {
    const CellCoord anchor = move.anchorCell();
    const CellCoord hover = move.hoverCell();
    const CellCoord mirror = move.mirrorCell();
    // The kinds are read before makeMove rewrites the cells. A mirror off the board has no kind to
    // read, so Empty fills its place and unplayMove leaves it alone.
    undo.anchor = position.kindAt(anchor);
    undo.hover = position.kindAt(hover);
    undo.mirror = mirror.isOnBoard() ? position.kindAt(mirror) : Empty;
    undo.mover = position.mover();
    [[maybe_unused]] const bool made = makeMove(position, undo.mover, anchor, hover, mirror);
    assert(made);
    const GamePhase next = phaseAfterMove(position, undo.mover);
    // After a win the mover stays the player who made the move, which the search uses to tell
    // whose win it is.
    if (isTurnPhase(next)) {
        position.setMover(next);
    }
    return next;
}

void unplayMove(Position& position, Move move, const Undo& undo) {
    const CellCoord mirror = move.mirrorCell();
    if (mirror.isOnBoard()) {
        position.setKindAt(mirror, undo.mirror);
    }
    position.setKindAt(move.hoverCell(), undo.hover);
    position.setKindAt(move.anchorCell(), undo.anchor);
    position.setMover(undo.mover);
}

const std::vector<Candidate>& candidateDrags() {
    static const std::vector<Candidate> drags = buildCandidates();
    return drags;
}

MoveGenerator::MoveGenerator() : keys_(kTableSize), stamps_(kTableSize, 0) {}

// Open addressing with linear probing: a slot is taken only if its stamp is the current one, so
// older entries count as free. False means the key was already claimed in this generation. The
// probe ends only at a free slot, so the table must never fill up.
bool MoveGenerator::claim(std::uint64_t boardKey) {
    std::uint32_t index = static_cast<std::uint32_t>(boardKey) & (kTableSize - 1);
    while (stamps_[index] == stamp_) {
        if (keys_[index] == boardKey) {
            return false;
        }
        index = (index + 1) & (kTableSize - 1);
    }
    stamps_[index] = stamp_;
    keys_[index] = boardKey;
    return true;
}

void MoveGenerator::generate(Position& position, std::vector<Move>& moves,
                             const std::vector<std::uint64_t>& searched) {
    moves.clear();
    // A new stamp empties the table without touching it. When the counter wraps to 0, stale stamps
    // could match again, so they are cleared and counting restarts at 1.
    if (++stamp_ == 0) {
        std::fill(stamps_.begin(), stamps_.end(), 0);
        stamp_ = 1;
    }
    // Claimed up front, these boards make every move that reaches them fail the claim below.
    for (std::uint64_t key : searched) {
        claim(key);
    }
    // A drag whose giving cells are all empty rewrites the anchor alone when
    // the pull of two empty cells leaves them empty, so all such drags into
    // one anchor leave the same board: one of them is made, per anchor.
    const PullResult fromNothing = pullRule(Empty, Empty, position.mover());
    const bool nothingChangesTheSides =
        fromNothing.hoverKind == Empty && fromNothing.mirrorKind == Empty;
    int quietAnchor = -1;
    for (const Candidate& drag : candidateDrags()) {
        const bool givesNothing =
            position.kindAtSlot(drag.hover) == Empty &&
            (drag.mirror == kNoSlot || position.kindAtSlot(drag.mirror) == Empty);
        if (givesNothing && nothingChangesTheSides) {
            if (quietAnchor == drag.anchor) {
                continue;
            }
            quietAnchor = drag.anchor;
        }
        const Move move{drag.anchor, drag.hover};
        Undo undo;
        playMove(position, move, undo);
        const std::uint64_t outcome = position.boardKey();
        unplayMove(position, move, undo);
        if (claim(outcome)) {
            moves.push_back(move);
        }
    }
}

Move MoveGenerator::passMove(Position& position) {
    const std::uint64_t before = position.boardKey();
    for (const Candidate& drag : candidateDrags()) {
        if (position.kindAtSlot(drag.anchor) != Empty || position.kindAtSlot(drag.hover) != Empty ||
            (drag.mirror != kNoSlot && position.kindAtSlot(drag.mirror) != Empty)) {
            continue;
        }
        const Move move{drag.anchor, drag.hover};
        Undo undo;
        playMove(position, move, undo);
        // The key of the cells alone is compared, since playMove may have passed the turn.
        const bool unchanged = position.boardKey() == before;
        unplayMove(position, move, undo);
        if (unchanged) {
            return move;
        }
    }
    return {};
}

}  // namespace quill::engine
