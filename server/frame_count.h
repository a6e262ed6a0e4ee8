// SPDX-License-Identifier: MIT
#pragma once
// Counts the WebSocket frames in the bytes a client sends, as they arrive.
// Beast reads an empty fragment, or a pong, and goes on to the next frame
// within the same read without handing anything up (websocket/impl/read.hpp),
// so nothing above the stream can see them; the message budget is charged
// from this count, taken below it. It only counts: Beast still reads and
// checks every frame. No Beast here.

#include <cstddef>
#include <cstdint>

namespace quill::server {

class FrameCounter {
public:
    // Takes in the next bytes of the stream; the frames whose head they complete.
    std::size_t count(const unsigned char* bytes, std::size_t size);

private:
    // A frame's head: two bytes, the longer length (2 or 8 bytes) and the mask (4).
    std::size_t headLength() const;

    unsigned char head_[14] = {};
    std::size_t headSize_ = 0;
    std::uint64_t payloadLeft_ = 0;
};

}  // namespace quill::server
