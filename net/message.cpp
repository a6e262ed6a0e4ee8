// SPDX-License-Identifier: MIT
#include "net/message.h"

#include <utility>

#include "game/geometry.h"

namespace quill::net {
namespace {

// Turns messages into bytes and back. Each message is a tag byte and a body of fixed size, with
// numbers in two bytes. Encoding visits the variant with Encoder; decoding picks a decoder by the
// tag, which checks the exact size before it reads the body and then checks the contents. A
// refusal returns no message and puts its reason in `why` unless that is null. A change of layout
// has to touch the size constant, the encoder and the decoder together.
constexpr std::uint8_t kHelloTag = 'H';
constexpr std::uint8_t kMoveTag = 'M';
constexpr std::uint8_t kDragTag = 'D';

// Tag, game name, two bytes of version, one letter for the side.
constexpr std::size_t kHelloSize = 1 + kGameName.size() + 2 + 1;
constexpr std::size_t kMoveSize = 1 + 5;  // "e2-c4"
// Tag, pressed flag, two characters of anchor, then the pointer's x and y.
constexpr std::size_t kDragSize = 1 + 1 + 2 + 2 + 2;
static_assert(kHelloSize == kLongestMessage && kMoveSize < kLongestMessage &&
                  kDragSize < kLongestMessage,
              "kLongestMessage bounds every message");

// Fills the anchor's place when nothing is pressed, so that a drag has the same size either way.
constexpr std::string_view kNoAnchor = "--";

std::optional<Message> refuse(std::string* why, std::string reason) {
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return std::nullopt;
}

// High byte first: 300 goes out as 1, 44. Only the low 16 bits are kept, so a value outside 0 to
// 65535 does not come back the same.
void putNumber(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

// The caller must have checked that two bytes are there. They widen to int before the shift, so 1,
// 44 gives 256 + 44 = 300 and the result is never negative.
int numberAt(const std::uint8_t* data) {
    return data[0] << 8 | data[1];
}

void putText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A view into the received bytes, not a copy: it is valid only while they are.
std::string_view textAt(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

char sideLetter(GamePhase side) {
    return side == WhiteTurn ? 'w' : 'b';
}

// The encoder of each kind.
struct Encoder {
    std::vector<std::uint8_t>& out;

    void operator()(const Hello& hello) const {
        out.push_back(kHelloTag);
        putText(out, kGameName);
        putNumber(out, hello.version);
        out.push_back(static_cast<std::uint8_t>(sideLetter(hello.side)));
    }
    void operator()(const Move& move) const {
        out.push_back(kMoveTag);
        putText(out, moveName(move.drag.anchor, move.drag.hover));
    }
    void operator()(const DragState& drag) const {
        out.push_back(kDragTag);
        out.push_back(drag.pressed ? '1' : '0');
        putText(out, drag.pressed ? cellName(drag.anchor) : std::string(kNoAnchor));
        putNumber(out, drag.pointerX);
        putNumber(out, drag.pointerY);
    }
};

std::optional<Message> decodeHello(const std::uint8_t* data, std::size_t size, std::string* why) {
    // The fixed offsets below rely on this exact size.
    if (size != kHelloSize) {
        return refuse(why, "a hello is " + std::to_string(kHelloSize) + " bytes");
    }
    if (textAt(data + 1, kGameName.size()) != kGameName) {
        return refuse(why, "a hello does not name this game");
    }
    Hello hello;
    // Read but not compared with anything here, so a hello of another version still decodes.
    hello.version = static_cast<std::uint16_t>(numberAt(data + 1 + kGameName.size()));
    switch (data[kHelloSize - 1]) {
        case 'w':
            hello.side = WhiteTurn;
            break;
        case 'b':
            hello.side = BlackTurn;
            break;
        default:
            return refuse(why, "a hello's side is w or b");
    }
    return hello;
}

std::optional<Message> decodeMove(const std::uint8_t* data, std::size_t size, std::string* why) {
    if (size != kMoveSize) {
        return refuse(why, "a move is " + std::to_string(kMoveSize) + " bytes");
    }
    std::string notation;
    // Gets the five characters after the tag; the parser's own reason goes into the refusal.
    const std::optional<NamedDrag> drag = parseMove(textAt(data + 1, size - 1), &notation);
    if (!drag) {
        return refuse(why, "a move's text is not a move: " + notation);
    }
    return Move{*drag};
}

std::optional<Message> decodeDrag(const std::uint8_t* data, std::size_t size, std::string* why) {
    if (size != kDragSize) {
        return refuse(why, "a drag is " + std::to_string(kDragSize) + " bytes");
    }
    DragState drag;
    // The anchor stands at bytes 2 and 3, x at 4 and 5, y at 6 and 7.
    const std::string_view anchor = textAt(data + 2, 2);
    switch (data[1]) {
        case '1': {
            drag.pressed = true;
            std::string notation;
            const std::optional<CellCoord> cell = parseCell(anchor, &notation);
            if (!cell) {
                return refuse(why, "a pressed drag's anchor is not a cell: " + notation);
            }
            drag.anchor = *cell;
            break;
        }
        case '0':
            // Only the placeholder is accepted, so a cell name in a drag that is not pressed is
            // refused rather than ignored.
            if (anchor != kNoAnchor) {
                return refuse(why, "a drag not pressed has no anchor");
            }
            break;
        default:
            return refuse(why, "a drag is pressed (1) or not (0)");
    }
    drag.pointerX = numberAt(data + 4);
    drag.pointerY = numberAt(data + 6);
    // numberAt cannot be negative, so the upper bound is enough. kWindowSize itself passes,
    // because PointerState clamps to the window's full size inclusive.
    if (drag.pointerX > kWindowSize || drag.pointerY > kWindowSize) {
        return refuse(why, "a drag's pointer lies outside the window");
    }
    return drag;
}

}  // namespace

std::vector<std::uint8_t> encodeMessage(const Message& message) {
    std::vector<std::uint8_t> out;
    out.reserve(kLongestMessage);
    // Encoder holds a reference to `out`, so the visit fills this vector.
    std::visit(Encoder{out}, message);
    return out;
}

std::optional<Message> decodeMessage(const std::uint8_t* data, std::size_t size, std::string* why) {
    // Comes before the switch because an empty message has no tag byte to read.
    if (size == 0 || size > kLongestMessage) {
        return refuse(why, "a message is 1 to " + std::to_string(kLongestMessage) + " bytes, not " +
                               std::to_string(size));
    }
    switch (data[0]) {
        case kHelloTag:
            return decodeHello(data, size, why);
        case kMoveTag:
            return decodeMove(data, size, why);
        case kDragTag:
            return decodeDrag(data, size, why);
        default:
            return refuse(why, "no message starts with byte " + std::to_string(data[0]));
    }
}

// Any phase but WhiteTurn gives Black, the same split as sideLetter makes.
const char* sideName(GamePhase side) {
    return side == WhiteTurn ? "White" : "Black";
}

}  // namespace quill::net
