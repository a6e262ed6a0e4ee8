// SPDX-License-Identifier: MIT
#include "game/console.h"

#include <cstdio>

namespace quill {

const char* consoleLineFor(GamePhase phase) {
    switch (phase) {
        case WhiteTurn:
            return kWhitesTurnLine;
        case BlackTurn:
            return kBlacksTurnLine;
        case WhiteWon:
            return kWhiteWinsLine;
        case BlackWon:
            return kBlackWinsLine;
        default:
            // Drawn has no line here, so a caller that may hold it must choose another line first,
            // as the protocol's play does; announce cannot take null.
            return nullptr;
    }
}

void announce(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    // Piped output is usually buffered in blocks; flushing lets a reader see the line at once.
    std::fflush(stdout);
}

void notePlayers(const char* line) {
    std::fputs(line, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace quill
