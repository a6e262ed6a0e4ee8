// SPDX-License-Identifier: MIT
#include "app/engine_mode.h"

#include <iostream>
#include <random>

#include "engine/text_protocol.h"

namespace quill {

int runEngineMode(engine::Level level) {
    // Has to come before any input or output on the standard streams.
    std::ios::sync_with_stdio(false);
    engine::ProtocolSession session(QUILLMERE_VERSION, level, std::random_device{}());
    // Standard error keeps these notes out of the protocol's own output.
    session.noteChancesTo(std::cerr);
    engine::runProtocol(session, std::cin, std::cout);
    return 0;
}

}  // namespace quill
