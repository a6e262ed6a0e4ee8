// SPDX-License-Identifier: MIT
#pragma once
// When an online window tries the server again after losing it: the first
// try after about kFirstRetry, each failure doubling the wait up to
// kLongestRetry, each wait jittered by half either way so that players cut
// off together do not come back together. A try fails when it never gets
// the game back, and also when the game comes back and the connection is
// lost again within kLongestRetry: a server that sends what this window
// cannot read (a newer protocol, a clock it refuses) is then tried ever more
// slowly, not four times a second for ever. The player and the watcher both
// keep their count here. No network here.

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>

namespace quill {

class RetryWait {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kLongestRetry{8000};

    // The connection has the game again (the seat taken back, the game shown).
    void back(Clock::time_point now) { backAt_ = now; }

    // The connection that had the game is lost: when to try again. One that
    // held it for kLongestRetry starts the count afresh; one lost sooner
    // after it came back counts as a failed try. The first connection, which
    // never came back, has held it long enough.
    Clock::time_point lost(Clock::time_point now) {
        const bool held = !backAt_ || now - *backAt_ >= kLongestRetry;
        failures_ = held ? 0 : std::min(failures_ + 1, kMostFailures);
        return now + wait();
    }

    // A try that did not get the game back: when to try again.
    Clock::time_point failed(Clock::time_point now) {
        failures_ = std::min(failures_ + 1, kMostFailures);
        return now + wait();
    }

private:
    // Past this many failures in a row the wait is at its longest anyway.
    static constexpr int kMostFailures = 6;

    // The wait after failures_ failed tries in a row.
    Clock::duration wait() {
        const auto longest = std::min(kFirstRetry * (1 << failures_), kLongestRetry);
        std::uniform_real_distribution<double> jitter(0.5, 1.5);
        return std::chrono::milliseconds(
            static_cast<long>(static_cast<double>(longest.count()) * jitter(random_)));
    }

    std::mt19937 random_{std::random_device{}()};
    int failures_ = 0;                         // failed tries in a row
    std::optional<Clock::time_point> backAt_;  // when the game last came back
};

}  // namespace quill
