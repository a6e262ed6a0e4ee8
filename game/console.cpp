#include "game/console.h"

#include <cstdio>

namespace quill {

void announce(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace quill
