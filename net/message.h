// SPDX-License-Identifier: MIT
#pragma once
// The messages two games exchange over the network, as plain values, and
// their fixed byte forms. Every datagram from the other game goes through
// decodeMessage, which checks size and form before anything reads it; only
// the value it returns reaches the game. No GL, GLUT, SDL or ENet here.
//
//   hello  'H', "QUILLMERE", version (2 bytes, big-endian), sender's side 'w' or 'b'
//   move   'M', the drag in the move notation, "e2-c4"
//   drag   'D', '1' pressed or '0' not, anchor cell ("e2", "--" when not
//          pressed), pointer x and y in window pixels 0-512 (2 bytes each, big-endian)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/cell_coord.h"
#include "game/game_phase.h"
#include "game/notation.h"

namespace quill::net {

constexpr std::string_view kGameName = "QUILLMERE";
// Raised whenever a message's form or meaning changes, or the game it plays (version 2: a game
// ends, drawn, once nobody can win any more); games of two versions refuse each other.
constexpr std::uint16_t kProtocolVersion = 2;
constexpr std::uint16_t kDefaultPort = 27315;
// No message is longer; bigger datagrams are refused before they are read.
constexpr std::size_t kLongestMessage = 13;

// The handshake: who is speaking, in which version, and which side it plays.
struct Hello {
    std::uint16_t version = kProtocolVersion;
    GamePhase side = WhiteTurn;  // WhiteTurn or BlackTurn
    bool operator==(const Hello& other) const {
        return version == other.version && side == other.side;
    }
};

// A move the sender made, as it was dragged.
struct Move {
    NamedDrag drag;
    bool operator==(const Move& other) const { return drag == other.drag; }
};

// The sender's drag as it stands: while `pressed`, the anchor pressed and the
// pointer, in window pixels from the top-left corner, clamped to 0..512.
struct DragState {
    bool pressed = false;
    CellCoord anchor{kNoCell, kNoCell};  // on the board while pressed
    int pointerX = 0;
    int pointerY = 0;
    bool operator==(const DragState& other) const {
        return pressed == other.pressed && anchor == other.anchor && pointerX == other.pointerX &&
               pointerY == other.pointerY;
    }
};

using Message = std::variant<Hello, Move, DragState>;

// The bytes of a message. The message must be one decodeMessage accepts.
std::vector<std::uint8_t> encodeMessage(const Message& message);

// The message in `size` bytes at `data`, or nothing when they are not one,
// with the reason in `why` when it is given.
std::optional<Message> decodeMessage(const std::uint8_t* data, std::size_t size,
                                     std::string* why = nullptr);

// "White" or "Black", for the lines the game prints about sides.
const char* sideName(GamePhase side);

}  // namespace quill::net
