// SPDX-License-Identifier: MIT
#include "online/clock.h"

#include <algorithm>
#include <cstdint>

namespace quill::online {
namespace {

// Whole decimal digits, at most six, no sign; nothing otherwise.
std::optional<int> smallNumber(std::string_view digits) {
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

std::optional<TimeControl> parseTimeControl(std::string_view text, std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<TimeControl> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const std::size_t plus = text.find('+');
    const std::optional<int> minutes =
        plus == std::string_view::npos ? std::nullopt : smallNumber(text.substr(0, plus));
    const std::optional<int> seconds =
        plus == std::string_view::npos ? std::nullopt : smallNumber(text.substr(plus + 1));
    if (!minutes || !seconds) {
        return refuse("a time control is MINUTES+SECONDS, such as 5+3");
    }
    const TimeControl control{std::chrono::minutes(*minutes), std::chrono::seconds(*seconds)};
    if (control.base < std::chrono::minutes(1) || control.base > kLongestBase) {
        return refuse("a time control's minutes run from 1 to 180");
    }
    if (control.increment > kLongestIncrement) {
        return refuse("a time control's seconds run from 0 to 180");
    }
    return control;
}

std::string timeControlText(const TimeControl& control) {
    return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(control.base).count()) +
           "+" +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(control.increment).count());
}

Millis lagAllowance(const SideClock& clock) {
    return std::clamp(clock.lagQuota, Millis{0}, kMostLagPerMove);
}

MoveCharge chargeMove(const TimeControl& control, SideClock& clock, Millis elapsed, Millis lag) {
    const Millis allowed = std::clamp(std::min(lag, elapsed), Millis{0}, lagAllowance(clock));
    MoveCharge charge;
    charge.charged = std::max(elapsed - allowed, Millis{0});
    if (charge.charged > clock.left) {
        charge.flagged = true;
        clock.left = Millis{0};
        return charge;
    }
    clock.left += control.increment - charge.charged;
    clock.lagQuota = std::min(clock.lagQuota - allowed + kLagQuotaGain, kLagQuotaCap);
    return charge;
}

Millis flagFallsAfter(const SideClock& clock) {
    return clock.left + lagAllowance(clock);
}

}  // namespace quill::online
