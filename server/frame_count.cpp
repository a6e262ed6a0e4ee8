// SPDX-License-Identifier: MIT
#include "server/frame_count.h"

#include <algorithm>

namespace quill::server {

// Follows frame boundaries through a stream that may be cut at any byte, keeping its place between
// calls in head_, headSize_ and payloadLeft_. count skips payload, gathers head bytes until
// headLength is reached, then works out the payload's length and counts the frame, before any of
// its payload has come.
std::size_t FrameCounter::headLength() const {
    if (headSize_ < 2)
        return 2;
    const unsigned length = head_[1] & 0x7f;
    const std::size_t longer = length == 126 ? 2 : length == 127 ? 8 : 0;
    const std::size_t mask = (head_[1] & 0x80) ? 4 : 0;
    return 2 + longer + mask;
}

std::size_t FrameCounter::count(const unsigned char* bytes, std::size_t size) {
    std::size_t frames = 0;
    std::size_t at = 0;
    while (at < size) {
        if (payloadLeft_ > 0) {
            const auto skipped =
                static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, size - at));
            payloadLeft_ -= skipped;
            at += skipped;
            continue;
        }
        head_[headSize_++] = bytes[at++];
        // Asked again after each byte, because the second byte can lengthen the head: a masked
        // frame with length 126 needs 2 + 2 + 4 = 8 bytes.
        if (headSize_ < headLength())
            continue;
        const unsigned length = head_[1] & 0x7f;
        payloadLeft_ = length;
        if (length >= 126) {
            payloadLeft_ = 0;
            // The longer length is big-endian: bytes 0x01 0x00 make 256.
            for (std::size_t i = 2; i < (length == 126 ? 4u : 10u); ++i)
                payloadLeft_ = (payloadLeft_ << 8) | head_[i];
        }
        headSize_ = 0;
        ++frames;
    }
    return frames;
}

}  // namespace quill::server
