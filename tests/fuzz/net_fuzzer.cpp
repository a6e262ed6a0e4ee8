// SPDX-License-Identifier: MIT
// libFuzzer target: the network message decoder on arbitrary datagrams. Any
// crash or sanitizer report is a finding, and so is a datagram that decodes
// but does not encode back to the same bytes: every message has one form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "net/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<quill::net::Message> message = quill::net::decodeMessage(data, size);
    if (message) {
        const std::vector<std::uint8_t> again = quill::net::encodeMessage(*message);
        if (again != std::vector<std::uint8_t>(data, data + size)) {
            std::abort();
        }
    }
    return 0;
}
