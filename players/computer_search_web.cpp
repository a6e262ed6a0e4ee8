// SPDX-License-Identifier: MIT
// The browser's twin of computer_search.cpp. A page served without
// cross-origin isolation has no threads, so the search runs in a Web Worker
// (web/engine_worker.cpp, built as quillmere_engine.js) while the page keeps
// drawing: the board goes to the worker, the move comes back in a message
// that the browser hands to the main loop between frames.

#include <emscripten.h>

#include <cstdint>
#include <memory>

#include "game/board.h"
#include "players/computer_player.h"
#include "web/engine_request.h"

namespace quill {
namespace {

// The one worker of the one computer player a page has at a time.
worker_handle theWorker = 0;

}  // namespace

ComputerPlayer::ComputerPlayer(GamePhase turn, engine::Level level, std::uint64_t seed)
    : turn_(turn), level_(level), seeds_(seed) {
    theWorker = emscripten_create_worker(kEngineWorkerScript);
}

ComputerPlayer::~ComputerPlayer() {
    // Ends a search under way; its answer never arrives.
    emscripten_destroy_worker(theWorker);
    theWorker = 0;
}

void ComputerPlayer::startSearch() {
    stage_ = Stage::Searching;
    found_ = false;
    EngineRequest request = engineRequestFor(board, turn_, level_, seeds_());
    auto answered = [](char* data, int size, void* player) {
        auto* self = static_cast<ComputerPlayer*>(player);
        if (const auto move = readEngineAnswer(data, size)) {
            self->move_ = *move;
            self->found_ = true;
        }
    };
    emscripten_call_worker(theWorker, kEngineWorkerFunction, request.bytes.data(),
                           static_cast<int>(request.bytes.size()), answered, this);
}

bool ComputerPlayer::searchFinished() {
    return found_.load();
}

}  // namespace quill
