// SPDX-License-Identifier: MIT
#pragma once
// The clocks of a timed online game, as the server keeps them: a time control
// written as people write it ("5+3": five minutes, three seconds added after
// each move), and what a move costs its mover. No network, no JSON and no GL
// here, so the command line, the page, the server and its tests share it.
//
// A move costs the time from the server telling its side to move to the move
// arriving, less a lag allowance: the connection's lag, but never more than
// kMostLagPerMove, nor more than the side's lag quota. The quota starts at
// kLagQuotaStart, pays each allowance, earns kLagQuotaGain back with every
// move and never grows past kLagQuotaCap, so a slow connection is made whole
// while a player who claims lag on every move soon has none left.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quill::online {

using Millis = std::chrono::milliseconds;

struct TimeControl {
    Millis base{0};       // each side's time at the start
    Millis increment{0};  // added after each move made in time

    bool operator==(const TimeControl& other) const {
        return base == other.base && increment == other.increment;
    }
};

// The shortest and longest base and the longest increment a control may
// have: a game is neither a blink nor a week.
constexpr Millis kShortestBase = std::chrono::seconds(15);
constexpr Millis kLongestBase = std::chrono::minutes(180);
constexpr Millis kLongestIncrement = std::chrono::seconds(180);
// The most a clock may hold: a day. A side that keeps moving at once on a
// long increment gains it with every move, and a clock past a day would be
// refused by every client that reads it; the increment stops at the cap
// instead, as the large game services do. The server charges moves under it
// and the clients' readers take nothing longer.
constexpr Millis kLongestClock = std::chrono::hours(24);
static_assert(kLongestBase <= kLongestClock, "a game starts with no more than a clock holds");

// "M+S": minutes 0.25 to 180 (a fraction of up to two places, in whole
// seconds: 0.5 is thirty seconds), then whole seconds 0 to 180. Nothing,
// with one line's reason in `why`, for anything else.
std::optional<TimeControl> parseTimeControl(std::string_view text, std::string* why = nullptr);
// The control as parseTimeControl reads it.
std::string timeControlText(const TimeControl& control);

constexpr Millis kLagQuotaStart{1000};
constexpr Millis kLagQuotaGain{100};
constexpr Millis kLagQuotaCap{1000};
constexpr Millis kMostLagPerMove{500};

// One side's clock: the time it has left and the lag it may still be allowed.
struct SideClock {
    Millis left{0};
    Millis lagQuota = kLagQuotaStart;

    bool operator==(const SideClock& other) const {
        return left == other.left && lagQuota == other.lagQuota;
    }
};

inline SideClock startingClock(const TimeControl& control) {
    return {control.base, kLagQuotaStart};
}

// The most lag a side may be allowed on its next move.
Millis lagAllowance(const SideClock& clock);

// What a move did to its mover's clock.
struct MoveCharge {
    Millis charged{0};     // the time the move cost
    bool flagged = false;  // it came after the time ran out: the move is not made
};

// Charges a move that came `elapsed` after its side was told to move, over a
// connection with `lag`: `clock` loses the time and the lag allowed, gains
// the increment (up to kLongestClock) and its quota back. A flagged move
// leaves the clock at zero.
MoveCharge chargeMove(const TimeControl& control, SideClock& clock, Millis elapsed, Millis lag);

// A clock as players read it: "4:59", or "0:09.4" under ten seconds.
constexpr Millis kWarningTime{10'000};
std::string clockText(Millis left);

// How long after being told to move a side's flag falls: its time left and
// the most lag it could still be allowed.
Millis flagFallsAfter(const SideClock& clock);

}  // namespace quill::online
