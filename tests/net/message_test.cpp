// SPDX-License-Identifier: MIT
// The network messages as a table: bytes that are a message and the value they
// decode to, and bytes that are not, each refused with a reason.

#include "net/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quill::net {
namespace {

using Bytes = std::string;

// Runs the network message codec over literal byte strings and over values built in code. Rows of
// kGood must decode to their value and encode back to the very same bytes, while rows of kBad must
// be refused with a reason containing the given text. A last test goes across the board, encoding
// moves and drags and decoding them again. The two helpers translate between the byte vectors of
// the codec and the strings used in the tables.
std::optional<Message> decode(const Bytes& bytes, std::string* why = nullptr) {
    return decodeMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why);
}

Bytes encoded(const Message& message) {
    const std::vector<std::uint8_t> bytes = encodeMessage(message);
    return Bytes(bytes.begin(), bytes.end());
}

struct Good {
    const char* name;
    Bytes bytes;
    Message message;
};

// Lengths are spelled out because a plain literal would stop at its first NUL, and "\x01" stands
// apart from "b" because "\x01b" would be read as one hex escape. Numbers are sent high byte
// first: 0x01 0x00 is 256. Cells are {column, row} with row 0 at the top, so e2 is {4, 7} and a9
// is {0, 0}.
const Good kGood[] = {
    {"HelloWhite", Bytes("HQUILLMERE\0\x01w", 13), Hello{1, WhiteTurn}},
    {"HelloBlack",
     Bytes("HQUILLMERE\0\x01"
           "b",
           13),
     Hello{1, BlackTurn}},
    {"HelloOfAnotherVersion", Bytes("HQUILLMERE\x01\x02w", 13), Hello{0x0102, WhiteTurn}},
    {"HelloOfTheLastVersion",
     Bytes("HQUILLMERE\xff\xff"
           "b",
           13),
     Hello{0xffff, BlackTurn}},
    {"Move", "Me2-c4", Move{{{4, 7}, {2, 5}}}},
    {"MoveCorners", "Ma1-i9", Move{{{0, 8}, {8, 0}}}},
    {"MoveTheRulesRefuse", "Me5-e5", Move{{{4, 4}, {4, 4}}}},  // the receiver's rules decide
    {"DragPressed", Bytes("D1e5\x01\x00\x00\x80", 8), DragState{true, {4, 4}, 256, 128}},
    {"DragAtTheOrigin", Bytes("D1a9\0\0\0\0", 8), DragState{true, {0, 0}, 0, 0}},
    {"DragAtTheFarEdge", Bytes("D1i1\x02\x00\x02\x00", 8), DragState{true, {8, 8}, 512, 512}},
    {"DragReleased", Bytes("D0--\x00\x10\x00\x20", 8), DragState{false, {-1, -1}, 16, 32}},
};

class GoodMessages : public testing::TestWithParam<Good> {};

TEST_P(GoodMessages, DecodeToTheirValueAndEncodeBack) {
    const Good& c = GetParam();
    std::string why;
    const std::optional<Message> decoded = decode(c.bytes, &why);
    ASSERT_TRUE(decoded) << why;
    EXPECT_EQ(*decoded, c.message);
    // Exact bytes matter here: a decoder and encoder that shared the same mistake would still
    // agree with each other.
    EXPECT_EQ(encoded(c.message), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, GoodMessages, testing::ValuesIn(kGood),
                         [](const testing::TestParamInfo<Good>& row) {
                             return std::string(row.param.name);
                         });

struct Bad {
    const char* name;
    Bytes bytes;
    const char* reason;  // a part of the reason given
};

// Length is judged first, so a hello of 14 bytes is refused by the general limit of 13 and not by
// the hello's own rule. DragPastTheRightEdge sends 0x0201, which is 513, one more than the 512
// that DragAtTheFarEdge may use.
const Bad kBad[] = {
    {"Empty", "", "1 to 13 bytes, not 0"},
    {"TooLong", Bytes(14, 'H'), "not 14"},
    {"HugeDatagram", Bytes(1400, 'M'), "not 1400"},
    {"UnknownTag", "X", "byte 88"},
    {"LowerCaseTag", "me2-c4", "byte 109"},
    {"NulTag", Bytes("\0e2-c4", 6), "byte 0"},
    {"HelloShort", Bytes("HQUILLMERE\0\x01", 12), "a hello is 13 bytes"},
    {"HelloLong", Bytes("HQUILLMERE\0\x01w", 13) + "x", "not 14"},
    {"HelloOfAnotherGame", Bytes("HQUILLMORE\0\x01w", 13), "does not name this game"},
    {"HelloLowerCaseName", Bytes("Hquillmere\0\x01w", 13), "does not name this game"},
    {"HelloNoSide", Bytes("HQUILLMERE\0\x01x", 13), "side is w or b"},
    {"HelloUpperCaseSide", Bytes("HQUILLMERE\0\x01W", 13), "side is w or b"},
    {"MoveShort", "Me2-c", "a move is 6 bytes"},
    {"MoveLong", "Me2-c45", "a move is 6 bytes"},
    {"MoveOffTheBoard", "Me2-c0", "digit is 1-9"},
    {"MoveNoDash", "Me2+c4", "joined by '-'"},
    {"MoveBadFile", "Mj2-c4", "letter is a-i"},
    {"MoveWithNul", Bytes("Me2-c\0", 6), "digit is 1-9"},
    {"DragShort", "D1e5", "a drag is 8 bytes"},
    {"DragNotAFlag", Bytes("D2e5\0\0\0\0", 8), "pressed (1) or not (0)"},
    {"DragPressedNoCell", Bytes("D1--\0\0\0\0", 8), "anchor is not a cell"},
    {"DragPressedOffBoard", Bytes("D1e0\0\0\0\0", 8), "anchor is not a cell"},
    {"DragReleasedWithACell", Bytes("D0e5\0\0\0\0", 8), "has no anchor"},
    {"DragPastTheRightEdge", Bytes("D1e5\x02\x01\0\0", 8), "outside the window"},
    {"DragPastTheBottom", Bytes("D1e5\0\0\xff\xff", 8), "outside the window"},
};

class BadMessages : public testing::TestWithParam<Bad> {};

TEST_P(BadMessages, AreRefusedWithAReason) {
    const Bad& c = GetParam();
    std::string why;
    EXPECT_FALSE(decode(c.bytes, &why));
    // A refusal that leaves why empty fails here too, because the expected text is then not found.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Table, BadMessages, testing::ValuesIn(kBad),
                         [](const testing::TestParamInfo<Bad>& row) {
                             return std::string(row.param.name);
                         });

TEST(Messages, EveryMoveAndEveryPressedDragReadsBack) {
    for (int a = 0; a < kCellCount; ++a) {
        // Steps of 7 keep the number of pairs down, yet on a 9 by 9 board the destinations 0, 7,
        // 14 up to 77 still touch each row and each column.
        for (int h = 0; h < kCellCount; h += 7) {
            const Move move{{{a % kBoardSize, a / kBoardSize}, {h % kBoardSize, h / kBoardSize}}};
            EXPECT_EQ(decode(encoded(move)), Message(move));
        }
        // Both coordinates stay within 0 to 512: cell 80 gives x = 480 and y = 32. The varying
        // values also show up swapped coordinates.
        const DragState drag{true, {a % kBoardSize, a / kBoardSize}, a * 6, 512 - a * 6};
        EXPECT_EQ(decode(encoded(drag)), Message(drag));
    }
}

}  // namespace
}  // namespace quill::net
