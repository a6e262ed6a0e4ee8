// SPDX-License-Identifier: MIT
// libFuzzer target: the seat file reader on arbitrary text. Any crash or
// sanitizer report is a finding, and so is a seat that reads but whose
// text does not read back to the same seat.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "online/seat_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto seat = quill::online::parseSeat(text)) {
        const std::string again = quill::online::seatText(*seat);
        const auto reread = quill::online::parseSeat(again);
        if (!reread || quill::online::seatText(*reread) != again)
            std::abort();
    }
    return 0;
}
