// SPDX-License-Identifier: MIT
// The computer's search in a Web Worker (built as quillmere_engine.js): the
// page sends the position, the worker searches it as the desktop's worker
// thread does and sends the move back, while the page keeps drawing.

#include <emscripten.h>

#include "engine/level.h"
#include "web/engine_request.h"

extern "C" EMSCRIPTEN_KEEPALIVE void chooseComputerMove(char* data, int size) {
    static quill::engine::Searcher searcher;  // its table is allocated once
    const auto job = quill::readEngineRequest(data, size);
    if (!job) {
        emscripten_worker_respond(nullptr, 0);  // the page reads no move from it
        return;
    }
    const quill::engine::ComputerMove move =
        quill::engine::chooseMove(searcher, job->board, job->mover, job->level, job->seed);
    auto answer = quill::engineAnswerFor(move);
    emscripten_worker_respond(answer.data(), static_cast<int>(answer.size()));
}
