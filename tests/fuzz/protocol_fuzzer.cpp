// libFuzzer target: the engine text protocol on arbitrary bytes, read as
// lines by the protocol's own reader. Any crash or sanitizer report is a
// finding, and so is a reply that is not "= " or "? " and an empty line.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The easy level searches two moves deep, so a genmove stays quick.
    quill::engine::ProtocolSession session("fuzz", quill::engine::Level::Easy);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    quill::engine::runProtocol(session, in, out);
    if (!wellFormed(out.str())) {
        std::abort();
    }
    return 0;
}
