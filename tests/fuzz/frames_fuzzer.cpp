// SPDX-License-Identifier: MIT
// libFuzzer target: the frame counter under the node's WebSocket stream, on
// arbitrary bytes. Any crash or sanitizer report is a finding, and so is a
// count that changes with where the bytes are cut, or more frames than a
// frame's two-byte head allows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "server/frame_count.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quill::server::FrameCounter whole;
    const std::size_t frames = whole.count(data, size);
    if (frames > size / 2)
        std::abort();
    const std::size_t cut = size == 0 ? 0 : data[0] % size;
    quill::server::FrameCounter inTwo;
    if (inTwo.count(data, cut) + inTwo.count(data + cut, size - cut) != frames)
        std::abort();
    return 0;
}
