// SPDX-License-Identifier: MIT
// libFuzzer target: the online message decoders, both directions, on
// arbitrary frames. Any crash or sanitizer report is a finding, and so is a
// frame that decodes but whose encoding does not decode to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "online/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    if (const auto message = quill::online::decodeClientMessage(frame)) {
        const std::string text = quill::online::encode(*message);
        const auto again = quill::online::decodeClientMessage(text);
        if (!again || quill::online::encode(*again) != text)
            std::abort();
    }
    if (const auto message = quill::online::decodeServerMessage(frame)) {
        const std::string text = quill::online::encode(*message);
        const auto again = quill::online::decodeServerMessage(text);
        if (!again || quill::online::encode(*again) != text)
            std::abort();
    }
    return 0;
}
