// SPDX-License-Identifier: MIT
// What crosses between nodes: the bus events' one text form, read back by
// a table of good and bad events, and the outbox the bus's thread empties.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/bus_event.h"
#include "server/bus_outbox.h"

namespace quill::server::testing {
namespace {

using namespace online;

// Checks the text form of bus events in both directions and the queue that holds them before
// sending. The good table requires encoding and decoding to agree on one exact text, and the bad
// table holds near misses of it that must be refused. The outbox tests put events in, take them
// out as encoded text, and check the order, the replacing of stale drags and the report of dropped
// events. This drag text is shared by both tables; its keys stand in alphabetical order, and the
// bad table refuses the same fields in another order.
const std::string kDrag = R"({"anchor":"e5","pressed":true,"type":"drag","x":200,"y":220})";

TEST(BusEvent, GoodEventsReadBackAsWritten) {
    struct Case {
        std::string text;
        BusEvent event;
    };
    // Several entries sit on a limit whose other side is in the bad table: a count of 1000000 is
    // good and 1000001 is not, and a count may be 0 while a game number may not.
    const Case cases[] = {
        {"n1 g 12", GameChanged{"n1", 12}},
        {"0f3a9c_b-Z g 9223372036854775", GameChanged{"0f3a9c_b-Z", 9223372036854775}},
        {"n1 d 7 black " + kDrag, DragRelayed{"n1", 7, Side::Black, Drag{true, {4, 4}, 200, 220}}},
        {"n2 d 7 white " + encode(ServerMessage(OpponentDrag{Drag{}})),
         DragRelayed{"n2", 7, Side::White, Drag{}}},
        {"n1 w 12 0", WatchersCounted{"n1", 12, 0}},
        {"n1 w 12 500", WatchersCounted{"n1", 12, 500}},
        {"n1 w 12 1000000", WatchersCounted{"n1", 12, 1000000}},
        {"catch-up", CatchUp{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodeBusEvent(c.event), c.text);
        const auto read = decodeBusEvent(c.text);
        ASSERT_TRUE(read);
        EXPECT_EQ(encodeBusEvent(*read), c.text);
        // Stops the test on a wrong kind of event, so the std::get calls below cannot throw.
        ASSERT_EQ(read->index(), c.event.index());
        if (const auto* relayed = std::get_if<DragRelayed>(&*read)) {
            const auto& wanted = std::get<DragRelayed>(c.event);
            EXPECT_EQ(relayed->node, wanted.node);
            EXPECT_EQ(relayed->game, wanted.game);
            EXPECT_EQ(relayed->to, wanted.to);
            EXPECT_EQ(relayed->drag, wanted.drag);
        }
        if (const auto* counted = std::get_if<WatchersCounted>(&*read)) {
            const auto& wanted = std::get<WatchersCounted>(c.event);
            EXPECT_EQ(counted->node, wanted.node);
            EXPECT_EQ(counted->game, wanted.game);
            EXPECT_EQ(counted->count, wanted.count);
        }
    }
}

TEST(BusEvent, BadEventsAreRefused) {
    // The 19-digit game number would still fit a signed 64-bit integer, so its refusal shows a
    // tighter limit than overflow. The entry ending in \0 is given its length of 7 because a plain
    // literal would stop at the NUL and read as the good event "n1 g 1".
    const std::string cases[] = {
        "",
        "catch-up ",
        "Catch-up",
        "n1",
        "n1 g",
        "n1 g ",
        "n1 g 0",
        "n1 g 012",
        "n1 g -3",
        "n1 g 12 ",
        "n1 g 12 13",
        "n1 g 1x",
        "n1 g 1234567890123456789",
        "n1  g 12",
        " n1 g 12",
        "n1 x 12",
        "n 1 g 12",
        "n/1 g 12",
        "catch-up g 12",
        std::string(65, 'a') + " g 12",
        "n1 w 12",
        "n1 w 12 ",
        "n1 w 12 -1",
        "n1 w 12 01",
        "n1 w 12 1000001",
        "n1 w 12 99999999",
        "n1 w 12 3 ",
        "n1 w 12 3 4",
        "n1 w 12 3x",
        "n1 w 0 3",
        "n1 d 7",
        "n1 d 7 black",
        "n1 d 7 black ",
        "n1 d 7 grey " + kDrag,
        "n1 d 0 black " + kDrag,
        "n1 d 7 black {}",
        "n1 d 7 black " + encode(ServerMessage(Opponent{false})),
        "n1 d 7 black  " + kDrag,
        "n1 d 7 black " + kDrag + " ",
        "n1 d 7 black " +
            std::string(R"({"type":"drag","pressed":true,"anchor":"e5","x":200,"y":220})"),
        "n1 d 7 black " +
            std::string(R"({"anchor":"e5","pressed":true,"type":"drag","x":900,"y":220})"),
        std::string("n1 g 1\0", 7),
        "n1 g " + std::string(2000, '1'),
    };
    for (const std::string& text : cases) EXPECT_FALSE(decodeBusEvent(text)) << text;
}

// The outbox keeps the order events were given in, lets the newest drag of
// each game and side win, and says when it had to drop one.
TEST(BusOutbox, KeepsOrderAndTheNewestDragOfEachGameAndSide) {
    auto drag = [](GameId game, Side to, int x) {
        return DragRelayed{"n1", game, to, Drag{true, {4, 4}, x, 10}};
    };
    struct Case {
        const char* name;
        std::vector<BusEvent> put;
        std::vector<BusEvent> out;
    };
    // A newer drag does not take over the old one's place: the old one is removed and the new one
    // joins the end. In the second case drag 1 is put before GameChanged, but only drag 2 comes
    // out, after it. In the third, Black's drag in game 2 moves behind White's in game 1 for the
    // same reason.
    const Case cases[] = {
        {"events in order",
         {GameChanged{"n1", 1}, GameChanged{"n1", 2}, GameChanged{"n1", 1}},
         {GameChanged{"n1", 1}, GameChanged{"n1", 2}, GameChanged{"n1", 1}}},
        {"the newest drag wins, after what came before it",
         {drag(1, Side::Black, 1), GameChanged{"n1", 1}, drag(1, Side::Black, 2)},
         {GameChanged{"n1", 1}, drag(1, Side::Black, 2)}},
        {"one drag per game and side",
         {drag(1, Side::Black, 1), drag(2, Side::Black, 2), drag(1, Side::White, 3),
          drag(2, Side::Black, 4)},
         {drag(1, Side::Black, 1), drag(1, Side::White, 3), drag(2, Side::Black, 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusOutbox outbox(10);
        for (std::size_t i = 0; i < c.put.size(); ++i) {
            // First means the outbox was empty before this put. A drag that replaces an older one
            // still reports Queued.
            EXPECT_EQ(outbox.put(c.put[i]),
                      i == 0 ? BusOutbox::Put::First : BusOutbox::Put::Queued);
        }
        // Starts as true so that the check below proves take() writes false, not merely that it
        // leaves the flag alone.
        bool dropped = true;
        std::vector<std::string> wanted;
        for (const BusEvent& event : c.out) wanted.push_back(encodeBusEvent(event));
        EXPECT_EQ(outbox.take(dropped), wanted);
        EXPECT_FALSE(dropped);
        // The first take must have emptied the outbox.
        EXPECT_TRUE(outbox.take(dropped).empty());
    }
}

TEST(BusOutbox, AFullOutboxDropsAndSaysSo) {
    BusOutbox outbox(2);
    EXPECT_EQ(outbox.put(GameChanged{"n1", 1}), BusOutbox::Put::First);
    EXPECT_EQ(outbox.put(GameChanged{"n1", 2}), BusOutbox::Put::Queued);
    // With room for two, the third event is the one lost; the two already queued stay.
    EXPECT_EQ(outbox.put(GameChanged{"n1", 3}), BusOutbox::Put::Dropped);
    bool dropped = false;
    EXPECT_EQ(outbox.take(dropped).size(), 2u);
    EXPECT_TRUE(dropped);
    // Taking makes room and clears the record of the drop, so this put counts as First again and
    // the next take reports nothing dropped.
    EXPECT_EQ(outbox.put(GameChanged{"n1", 4}), BusOutbox::Put::First);
    EXPECT_EQ(outbox.take(dropped).size(), 1u);
    EXPECT_FALSE(dropped);
}

}  // namespace
}  // namespace quill::server::testing
