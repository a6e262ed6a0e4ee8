// SPDX-License-Identifier: MIT
#pragma once
// How long an online window waits before it tries the server again: the
// first try after about kFirstRetry, each failure doubling the wait up to
// kLongestRetry, each wait jittered by half either way so that players cut
// off together do not come back together. No network here.

#include <algorithm>
#include <chrono>
#include <random>

namespace quill {

class RetryWait {
public:
    using Duration = std::chrono::steady_clock::duration;
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kLongestRetry{8000};

    // The wait after `failures` failed tries in a row.
    Duration after(int failures) {
        auto wait = kFirstRetry * (1 << std::clamp(failures, 0, 6));
        wait = std::min(wait, kLongestRetry);
        std::uniform_real_distribution<double> jitter(0.5, 1.5);
        return std::chrono::milliseconds(
            static_cast<long>(static_cast<double>(wait.count()) * jitter(random_)));
    }

private:
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace quill
