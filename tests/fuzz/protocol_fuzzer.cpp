// SPDX-License-Identifier: MIT
// libFuzzer target: the engine text protocol on arbitrary bytes, read as
// lines by the protocol's own reader. Any crash or sanitizer report is a
// finding, and so is a reply that is not "= " or "? " and an empty line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/text_protocol.h"

namespace {

bool wellFormed(const std::string& replies) {
    std::size_t at = 0;
    while (at < replies.size()) {
        if (replies.compare(at, 2, "= ") != 0 && replies.compare(at, 2, "? ") != 0) {
            return false;
        }
        const std::size_t end = replies.find("\n\n", at);
        if (end == std::string::npos) {
            return false;
        }
        at = end + 2;
    }
    return true;
}

// A search takes a tenth of a second or more, far longer than anything else a
// command does, so genmove lines are dropped to keep the fuzzer fast; the
// search on odd positions is covered by the protocol's own tests.
std::string withoutSearches(const std::string& input) {
    std::string kept;
    std::size_t start = 0;
    while (start < input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string line = input.substr(start, end - start + 1);
        if (line.find("genmove") == std::string::npos) {
            kept += line;
        }
        start = end + 1;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quill::engine::ProtocolSession session("fuzz", quill::engine::Level::Easy);
    std::istringstream in(withoutSearches(std::string(reinterpret_cast<const char*>(data), size)));
    std::ostringstream out;
    quill::engine::runProtocol(session, in, out);
    if (!wellFormed(out.str())) {
        std::abort();
    }
    return 0;
}
