// SPDX-License-Identifier: MIT
// libFuzzer target: the bus event decoder on arbitrary payloads. Any crash
// or sanitizer report is a finding, and so is an event that decodes but
// does not encode back to the very text it came from (a node relays a
// drag's text as the value encodes it).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/bus_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    if (const auto event = quill::server::decodeBusEvent(payload)) {
        if (quill::server::encodeBusEvent(*event) != payload)
            std::abort();
    }
    return 0;
}
