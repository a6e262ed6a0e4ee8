// SPDX-License-Identifier: MIT
#include "online/clock.h"

#include <algorithm>
#include <cstdint>

namespace quill::online {
namespace {

// Whole decimal digits, at most six, no sign; nothing otherwise.
std::optional<int> smallNumber(std::string_view digits) {
    // At most six digits keep the value within 999999, so the loop cannot overflow an int. Leading
    // zeros count too: "0000005" is refused.
    if (digits.empty() || digits.size() > 6)
        return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Cuts at the first '+', so a second one lands in the seconds and is refused there as a non-digit.
std::optional<TimeControl> parseTimeControl(std::string_view text, std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<TimeControl> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos)
        return refuse("a time control is MINUTES+SECONDS, such as 5+3");
    // Minutes may have a fraction of up to two places: 0.5+0 is thirty seconds.
    const std::string_view minutesText = text.substr(0, plus);
    const std::size_t point = minutesText.find('.');
    const std::string_view whole = minutesText.substr(0, point);
    // No point reads as a fraction of "0", while "5." leaves an empty fraction and ".5" an empty
    // whole part, both refused.
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : minutesText.substr(point + 1);
    const std::optional<int> minutes = smallNumber(whole);
    const std::optional<int> hundredths =
        fraction.size() <= 2 ? smallNumber(fraction) : std::nullopt;
    const std::optional<int> seconds = smallNumber(text.substr(plus + 1));
    if (!minutes || !hundredths || !seconds)
        return refuse("a time control is MINUTES+SECONDS, such as 5+3");
    // One digit counts tenths of a minute and two count hundredths, of 600 ms each: "0.5" gives 5
    // * 10 * 600 = 30000 ms, "0.05" gives 5 * 600 = 3000.
    const int scale = fraction.size() == 1 ? 10 : 1;
    const std::int64_t baseMs = std::int64_t{*minutes} * 60'000 + *hundredths * scale * 600;
    const TimeControl control{Millis(baseMs), std::chrono::seconds(*seconds)};
    // "0.33" comes to 19800 ms and is refused for not being whole seconds; "0.35" comes to 21000
    // and passes.
    if (baseMs % 1000 != 0 || control.base < kShortestBase || control.base > kLongestBase)
        return refuse("a time control's minutes run from 0.25 to 180, in whole seconds");
    if (control.increment > kLongestIncrement)
        return refuse("a time control's seconds run from 0 to 180");
    return control;
}

std::string timeControlText(const TimeControl& control) {
    const std::int64_t seconds = control.base.count() / 1000;
    std::string minutes = std::to_string(seconds / 60);
    if (const std::int64_t rest = seconds % 60; rest != 0) {
        // Whole seconds that are hundredths of a minute: 15 s is 0.25, 30 s is 0.5.
        std::string places = std::to_string(rest * 100 / 60 + 100).substr(1);
        // The 100 added above keeps a leading zero: 3 s gives 105, then "05". Only one zero can
        // trail, since the rest is at least a second.
        if (places.back() == '0')
            places.pop_back();
        minutes += "." + places;
    }
    return minutes + "+" +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(control.increment).count());
}

std::string clockText(Millis left) {
    const std::int64_t ms = std::max<std::int64_t>(left.count(), 0);
    const std::int64_t seconds = ms / 1000;
    std::string text;
    if (left < kWarningTime) {
        text = "0:0" + std::to_string(seconds) + "." + std::to_string(ms % 1000 / 100);
    } else {
        // Adding 100 pads the seconds: 65 s gives 105, then "05", shown as "1:05". Minutes are not
        // folded into hours.
        const std::string rest = std::to_string(100 + seconds % 60).substr(1);
        text = std::to_string(seconds / 60) + ":" + rest;
    }
    return text;
}

Millis lagAllowance(const SideClock& clock) {
    return std::clamp(clock.lagQuota, Millis{0}, kMostLagPerMove);
}

MoveCharge chargeMove(const TimeControl& control, SideClock& clock, Millis elapsed, Millis lag) {
    // With 3000 ms elapsed, 800 of lag and a full quota, 500 is allowed and 2500 charged.
    const Millis allowed = std::clamp(std::min(lag, elapsed), Millis{0}, lagAllowance(clock));
    MoveCharge charge;
    charge.charged = std::max(elapsed - allowed, Millis{0});
    // A move that uses exactly the time left still stands.
    if (charge.charged > clock.left) {
        charge.flagged = true;
        clock.left = Millis{0};
        return charge;
    }
    clock.left = std::min(clock.left + control.increment - charge.charged, kLongestClock);
    // Under steady heavy lag the quota runs 1000, 600, 200, 100 and then stays at 100, one move's
    // gain.
    clock.lagQuota = std::min(clock.lagQuota - allowed + kLagQuotaGain, kLagQuotaCap);
    return charge;
}

// Past this moment chargeMove flags the move whatever its lag.
Millis flagFallsAfter(const SideClock& clock) {
    return clock.left + lagAllowance(clock);
}

}  // namespace quill::online
