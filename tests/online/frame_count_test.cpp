// SPDX-License-Identifier: MIT
// The frame counter under the node's WebSocket stream: a table of byte
// streams and the frames in them, each fed whole, byte by byte and in two.

#include "server/frame_count.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::server {
namespace {

// A client frame: opcode byte, masked, with `payload` bytes of zeros.
std::string frame(unsigned char first, std::size_t payload, bool masked = true) {
    std::string bytes(1, static_cast<char>(first));
    // The top bit of the second byte says that a masking key follows; the other seven bits hold
    // the length or one of the markers 126 and 127.
    const char mask = masked ? '\x80' : '\0';
    if (payload < 126) {
        bytes += static_cast<char>(mask | static_cast<char>(payload));
    } else if (payload < 65536) {
        // 126 announces a 16-bit length, high byte first: 200 is sent as 126, 0, 200.
        bytes += static_cast<char>(mask | 126);
        bytes += static_cast<char>(payload >> 8);
        bytes += static_cast<char>(payload & 0xff);
    } else {
        // 127 announces a 64-bit length, again high byte first.
        bytes += static_cast<char>(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes += static_cast<char>((payload >> shift) & 0xff);
    }
    if (masked)
        bytes += std::string(4, '\x5a');
    // The payload is not combined with the key, because the cases check how many frames there are
    // and not what they say.
    return bytes + std::string(payload, 'x');
}

std::string times(const std::string& bytes, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += bytes;
    return all;
}

// The counter is passed by reference because it has to remember an unfinished head or payload
// between calls.
std::size_t countIn(FrameCounter& counter, const std::string& bytes) {
    return counter.count(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(FrameCounter, CountsEveryFrameHoweverTheBytesArrive) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t frames;
    };
    // A frame counts once its head is complete, even if its payload never arrives, as the endless
    // length shows; half a head counts as nothing. Fragments count one by one, so a message that
    // never finishes still gives 301. The 70000-byte frame needs the 64-bit length, and the ping
    // after it is found only if exactly that much payload is skipped.
    const Case cases[] = {
        {"nothing", "", 0},
        {"an empty text frame", frame(0x81, 0), 1},
        {"a short message", frame(0x81, 40), 1},
        {"a message at the frame limit", frame(0x81, 512), 1},
        {"empty fragments", frame(0x01, 0) + times(frame(0x00, 0), 300), 301},
        {"pings and pongs", times(frame(0x89, 0) + frame(0x8a, 4), 50), 100},
        {"a close frame", frame(0x88, 2), 1},
        {"a 64-bit length", frame(0x82, 70000) + frame(0x89, 0), 2},
        {"unmasked frames", frame(0x81, 2, false) + frame(0x81, 0, false), 2},
        {"half a head", frame(0x81, 0).substr(0, 3), 0},
        {"a frame and half the next head", frame(0x81, 5) + frame(0x81, 200).substr(0, 3), 1},
        // A length no frame reaches: the rest is payload, with no overflow.
        {"an endless length", "\x82\xff\x7f\xff\xff\xff\xff\xff\xff\xff" + std::string(200, 'x'),
         1},
    };
    for (const Case& c : cases) {
        FrameCounter whole;
        EXPECT_EQ(countIn(whole, c.bytes), c.frames) << c.what;
        FrameCounter byByte;
        std::size_t frames = 0;
        // The hardest split: every head is cut between all of its bytes, including inside the
        // length.
        for (const char byte : c.bytes) frames += countIn(byByte, std::string(1, byte));
        EXPECT_EQ(frames, c.frames) << c.what << ", byte by byte";
        FrameCounter inTwo;
        const std::size_t half = c.bytes.size() / 2;
        EXPECT_EQ(countIn(inTwo, c.bytes.substr(0, half)) + countIn(inTwo, c.bytes.substr(half)),
                  c.frames)
            << c.what << ", in two";
    }
}

}  // namespace
}  // namespace quill::server
