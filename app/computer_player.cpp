#include "app/computer_player.h"

#include <memory>

#include "game/board.h"
#include "game/geometry.h"
#include "input/drag_selection.h"
#include "input/pointer_state.h"

namespace quill {

ComputerPlayer::ComputerPlayer(GamePhase turn, engine::Level level, std::uint64_t seed)
    : turn_(turn), level_(level), seeds_(seed) {}

ComputerPlayer::~ComputerPlayer() {
    stop_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ComputerPlayer::update(Clock::time_point now) {
    switch (stage_) {
        case Stage::Waiting:
            if (isToMove()) {
                startSearch();
            }
            break;
        case Stage::Searching:
            if (found_.load(std::memory_order_acquire)) {
                worker_.join();
                showMove(now);
            }
            break;
        case Stage::Showing:
            if (now - shownAt_ >= kShowFor) {
                releaseMove();
            }
            break;
    }
}

void ComputerPlayer::startSearch() {
    stage_ = Stage::Searching;
    found_ = false;
    worker_ = std::thread([this, position = board, seed = seeds_()] {
        move_ = engine::chooseMove(searcher_, position, turn_, level_, seed, &stop_);
        found_.store(true, std::memory_order_release);
    });
}

// The move is laid into the drag record as a player would make it: the
// pointer over the anchor, a press, the pointer moved to the hover's centre.
void ComputerPlayer::showMove(Clock::time_point now) {
    stage_ = Stage::Showing;
    shownAt_ = now;
    const WorldPoint anchor = cellCentre(move_.anchor.col, move_.anchor.row);
    const WorldPoint hover = cellCentre(move_.hover.col, move_.hover.row);
    dragSelection.updateHover(anchor.x, anchor.y);
    dragSelection.beginDrag();
    dragSelection.updateHover(hover.x, hover.y);
}

// Released as the mouse releases; then the hover follows the player's pointer again.
void ComputerPlayer::releaseMove() {
    stage_ = Stage::Waiting;
    dragSelection.endDrag();
    const PointerState& pointer = pointerState();
    dragSelection.updateHover(pointer.worldX, pointer.worldY);
}

namespace {

std::unique_ptr<ComputerPlayer>& theComputer() {
    static std::unique_ptr<ComputerPlayer> computer;
    return computer;
}

}  // namespace

void startComputerPlayer(GamePhase turn, engine::Level level) {
    theComputer() = std::make_unique<ComputerPlayer>(turn, level, std::random_device{}());
}

void stopComputerPlayer() { theComputer().reset(); }

bool computerIsToMove() { return theComputer() && theComputer()->isToMove(); }

void playComputerTurn() {
    if (theComputer()) {
        theComputer()->update(ComputerPlayer::Clock::now());
    }
}

void onMouseMotionAgainstComputer(int x, int y) {
    if (theComputer() && theComputer()->isShowingMove()) {
        pointerState().pointerToWorld(x, y);
    } else {
        onMouseMotion(x, y);
    }
}

void onPassiveMotionAgainstComputer(int x, int y) {
    if (theComputer() && theComputer()->isShowingMove()) {
        pointerState().pointerToWorld(x, y);
    } else {
        onPassiveMotion(x, y);
    }
}

}  // namespace quill
