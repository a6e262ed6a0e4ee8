// SPDX-License-Identifier: MIT
// libFuzzer target: the game record reader on arbitrary bytes. Any crash or
// sanitizer report is a finding, and so is a record whose moves are not in
// line order or lie past the line it stopped at.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quill::GameRecord record =
        quill::readRecord(std::string_view(reinterpret_cast<const char*>(data), size));
    int previous = 0;
    for (const quill::RecordedMove& recorded : record.moves) {
        // Moves stand after the header, in line order.
        if (recorded.line <= std::max(previous, 1) || !recorded.move.anchor.isOnBoard() ||
            !recorded.move.hover.isOnBoard()) {
            std::abort();
        }
        previous = recorded.line;
    }
    if (record.error && record.error->line != 0 && record.error->line <= previous) {
        std::abort();
    }
    return 0;
}
