// SPDX-License-Identifier: MIT
// The clocks of a timed game: time controls as typed, and what a move costs
// its mover, lag allowance and quota included, at the edges that decide a
// game: a move at exactly zero and a move just past it.

#include "online/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::online {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Checks with two tables how a time control is read from text and how a move is charged to a
// clock. Each parsing row gives either the control expected or a piece of the refusal's reason.
// Each charging row gives a clock before and after one move, and the test runs chargeMove on a
// copy and compares every part. A last test plays forty moves in a row on one clock to show how
// the lag quota runs down, which single rows cannot.
struct ControlCase {
    const char* text;
    std::optional<TimeControl> control;
    const char* saying;  // part of the reason, for a refusal
};

const ControlCase kControls[] = {
    {"5+3", TimeControl{minutes(5), seconds(3)}, ""},
    {"1+0", TimeControl{minutes(1), seconds(0)}, ""},
    {"180+180", TimeControl{minutes(180), seconds(180)}, ""},
    {"015+005", TimeControl{minutes(15), seconds(5)}, ""},
    {"0.25+0", TimeControl{seconds(15), seconds(0)}, ""},
    {"0.5+2", TimeControl{seconds(30), seconds(2)}, ""},
    {"2.75+1", TimeControl{seconds(165), seconds(1)}, ""},
    {"1.5+0", TimeControl{seconds(90), seconds(0)}, ""},
    {"0+0", std::nullopt, "minutes run from 0.25"},
    {"0+5", std::nullopt, "minutes run from 0.25"},
    {"0.2+0", std::nullopt, "minutes run from 0.25"},
    {"0.01+0", std::nullopt, "in whole seconds"},
    {"181+0", std::nullopt, "minutes run from 0.25 to 180"},
    {"1.234+0", std::nullopt, "MINUTES+SECONDS"},
    {"1.+0", std::nullopt, "MINUTES+SECONDS"},
    {".5+0", std::nullopt, "MINUTES+SECONDS"},
    {"5+181", std::nullopt, "seconds run from 0 to 180"},
    {"9999+0", std::nullopt, "minutes run from 0.25 to 180"},
    {"1234567+0", std::nullopt, "MINUTES+SECONDS"},
    {"-5+3", std::nullopt, "MINUTES+SECONDS"},
    {"5+-3", std::nullopt, "MINUTES+SECONDS"},
    {"5", std::nullopt, "MINUTES+SECONDS"},
    {"5+", std::nullopt, "MINUTES+SECONDS"},
    {"+3", std::nullopt, "MINUTES+SECONDS"},
    {"5+3+1", std::nullopt, "MINUTES+SECONDS"},
    {"5 +3", std::nullopt, "MINUTES+SECONDS"},
    {"5.5+3", TimeControl{seconds(330), seconds(3)}, ""},
    {"5,5+3", std::nullopt, "MINUTES+SECONDS"},
    {"", std::nullopt, "MINUTES+SECONDS"},
};

TEST(TimeControl, IsReadAsTypedOrRefusedInOneLine) {
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.text);
        std::string why;
        const std::optional<TimeControl> control = parseTimeControl(c.text, &why);
        EXPECT_EQ(control, c.control);
        if (control) {
            // Compares the controls and not the texts, because leading zeros are accepted:
            // "015+005" need not be written back as it was typed.
            EXPECT_EQ(parseTimeControl(timeControlText(*control)), control) << "written back";
        } else {
            EXPECT_NE(why.find(c.saying), std::string::npos) << why;
        }
    }
}

// One move: the clock before it, the time it took and the lag claimed, then the time charged, the
// clock after it and whether the side lost on time.
struct ChargeCase {
    const char* name;
    TimeControl control;
    SideClock before;
    Millis elapsed;
    Millis lag;
    Millis charged;
    SideClock after;
    bool flagged;
};

const TimeControl k5plus3{minutes(5), seconds(3)};
// Without an increment, the clock after a move shows the bare subtraction, which the rows at
// exactly zero and just past it need.
const TimeControl k1plus0{minutes(1), seconds(0)};
const TimeControl k180plus180{minutes(180), seconds(180)};

// The lag allowed is the smallest of the lag claimed, the move's length, 500 ms and the quota
// left. With 200 ms of quota and 400 claimed, a 4000 ms move is charged 3800; the clock goes 60000
// - 3800 + 3000 = 59200, and the quota 200 - 200 + 100 = 100. A flagged move leaves the clock at
// zero, adds no increment and keeps the quota as it was. The cap applies after the increment is
// added, so a 200-second move from the cap ends 20 seconds below it.
const ChargeCase kCharges[] = {
    {"no lag: the time taken, then the increment",
     k5plus3,
     {Millis(60000), Millis(1000)},
     Millis(4000),
     Millis(0),
     Millis(4000),
     {Millis(59000), Millis(1000)},
     false},
    {"lag allowed from the quota, which earns some back",
     k5plus3,
     {Millis(60000), Millis(1000)},
     Millis(4000),
     Millis(300),
     Millis(3700),
     {Millis(59300), Millis(800)},
     false},
    {"no more than the most per move",
     k5plus3,
     {Millis(60000), Millis(1000)},
     Millis(4000),
     Millis(2000),
     Millis(3500),
     {Millis(59500), Millis(600)},
     false},
    {"no more than the quota left",
     k5plus3,
     {Millis(60000), Millis(200)},
     Millis(4000),
     Millis(400),
     Millis(3800),
     {Millis(59200), Millis(100)},
     false},
    {"an empty quota allows nothing",
     k5plus3,
     {Millis(60000), Millis(0)},
     Millis(4000),
     Millis(400),
     Millis(4000),
     {Millis(59000), Millis(100)},
     false},
    {"the quota never grows past its cap",
     k5plus3,
     {Millis(60000), Millis(1000)},
     Millis(10),
     Millis(0),
     Millis(10),
     {Millis(62990), Millis(1000)},
     false},
    {"lag longer than the move costs nothing",
     k5plus3,
     {Millis(60000), Millis(1000)},
     Millis(100),
     Millis(300),
     Millis(0),
     {Millis(63000), Millis(1000)},
     false},
    {"a move at exactly zero is in time",
     k1plus0,
     {Millis(5000), Millis(0)},
     Millis(5000),
     Millis(0),
     Millis(5000),
     {Millis(0), Millis(100)},
     false},
    {"a move just past zero loses on time",
     k1plus0,
     {Millis(5000), Millis(0)},
     Millis(5001),
     Millis(0),
     Millis(5001),
     {Millis(0), Millis(0)},
     true},
    {"at zero with the lag allowed",
     k5plus3,
     {Millis(5000), Millis(1000)},
     Millis(5500),
     Millis(500),
     Millis(5000),
     {Millis(3000), Millis(600)},
     false},
    {"past zero beyond the lag allowed",
     k5plus3,
     {Millis(5000), Millis(1000)},
     Millis(5501),
     Millis(500),
     Millis(5001),
     {Millis(0), Millis(1000)},
     true},
    {"the increment comes only after a move in time",
     k5plus3,
     {Millis(100), Millis(0)},
     Millis(200),
     Millis(0),
     Millis(200),
     {Millis(0), Millis(0)},
     true},
    // A side moving at once on a long increment gains it every move, until a
    // clock would hold more than a day.
    {"the increment up to the cap exactly",
     k180plus180,
     {kLongestClock - Millis(180'000) + Millis(10), Millis(1000)},
     Millis(10),
     Millis(0),
     Millis(10),
     {kLongestClock, Millis(1000)},
     false},
    {"the increment not added past the cap",
     k180plus180,
     {kLongestClock - Millis(180'000) + Millis(11), Millis(1000)},
     Millis(10),
     Millis(0),
     Millis(10),
     {kLongestClock, Millis(1000)},
     false},
    {"a clock at the cap stays there",
     k180plus180,
     {kLongestClock, Millis(1000)},
     Millis(10),
     Millis(0),
     Millis(10),
     {kLongestClock, Millis(1000)},
     false},
    {"at the cap a move longer than the increment costs the rest",
     k180plus180,
     {kLongestClock, Millis(1000)},
     Millis(200'000),
     Millis(0),
     Millis(200'000),
     {kLongestClock - Millis(20'000), Millis(1000)},
     false},
};

TEST(MoveCharge, CostsTheTimeTakenLessTheLagAllowed) {
    for (const ChargeCase& c : kCharges) {
        SCOPED_TRACE(c.name);
        SideClock clock = c.before;
        // Taken from the clock before the move, since chargeMove changes its clock in place.
        const Millis flagAt = flagFallsAfter(c.before);
        const MoveCharge charge = chargeMove(c.control, clock, c.elapsed, c.lag);
        EXPECT_EQ(charge.charged.count(), c.charged.count());
        EXPECT_EQ(charge.flagged, c.flagged);
        EXPECT_EQ(clock.left.count(), c.after.left.count());
        EXPECT_EQ(clock.lagQuota.count(), c.after.lagQuota.count());
        // The sweep never flags a side whose move would still be in time.
        if (!c.flagged) {
            // For a clock of 5000 ms with 1000 of quota, a 5500 ms move claiming 500 of lag is in
            // time, so the flag may not fall before 5500. Flagged rows are left out: a move that
            // claims little lag can lose before that moment.
            EXPECT_LE(c.elapsed, flagAt);
        }
    }
}

// Each move takes 3 seconds and claims all of it as lag. The 3-second increment covers whatever is
// charged, so the clock never runs down and only the quota matters.
TEST(MoveCharge, AConnectionClaimingLagOnEveryMoveSoonHasLittleLeft) {
    SideClock clock = startingClock(k5plus3);
    for (int move = 1; move <= 40; ++move) {
        const MoveCharge charge = chargeMove(k5plus3, clock, Millis(3000), Millis(3000));
        const Millis allowed = Millis(3000) - charge.charged;
        EXPECT_LE(allowed, kMostLagPerMove);
        // Once the starting quota is spent, only what each move earns back.
        if (move > 3) {
            // From a quota of 1000 the moves are allowed 500, 500 and 200 ms, leaving 600, 200 and
            // then 100. From the fourth on, each move spends the 100 ms that the one before
            // earned.
            EXPECT_LE(allowed, kLagQuotaGain) << "move " << move;
        }
    }
}

}  // namespace
}  // namespace quill::online
