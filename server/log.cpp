// SPDX-License-Identifier: MIT
#include "server/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quill::server {

// Writes one line to standard error per call, stamped in UTC and flushed at once; gmtime_r fills a
// local struct, so threads logging together share no time buffer.
void logLine(const std::string& line) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::fprintf(stderr, "%s quillmere-server: %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

}  // namespace quill::server
