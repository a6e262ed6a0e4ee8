// SPDX-License-Identifier: MIT
// libFuzzer target: what the browser build reads from outside the game's own
// code. The page's query string reaches browserStart as arguments (one a line
// here); the engine's Web Worker reads the position it is sent, and the page
// reads the move it answers. Any crash or sanitizer report is a finding, and
// so is a page that would play what a browser cannot, or a message that does
// not come back the same after it is read and written again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/browser_options.h"
#include "web/engine_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<std::string_view> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\n') {
            args.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    const quill::BrowserStart page = quill::browserStart(args);
    const quill::Mode& mode = page.options.mode;
    const bool pagePlays = std::holds_alternative<quill::LocalGame>(mode) ||
                           std::holds_alternative<quill::OnlineGame>(mode);
    if (page.refusal.empty() && (!pagePlays || !page.options.recordPath.empty())) {
        std::abort();
    }
    const int length = static_cast<int>(size);
    if (const auto job = quill::readEngineRequest(text, length)) {
        const quill::EngineRequest again =
            quill::engineRequestFor(job->board, job->mover, job->level, job->seed);
        if (std::memcmp(again.bytes.data(), text, size) != 0) {
            std::abort();
        }
    }
    if (const auto move = quill::readEngineAnswer(text, length)) {
        const auto again = quill::engineAnswerFor(*move);
        if (std::memcmp(again.data(), text, size) != 0) {
            std::abort();
        }
    }
    return 0;
}
