// SPDX-License-Identifier: MIT
#include "app/recording.h"

#include <cstdio>

#include "game/board.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/record.h"
#include "game/turn.h"

namespace quill {

bool startRecording(const std::string& path) {
    static RecordWriter writer;  // lives, and keeps the file open, for the whole run
    std::string why;
    if (!writer.open(path, &why)) {
        std::fprintf(stderr, "quillmere: cannot write the record %s: %s\n", path.c_str(),
                     why.c_str());
        return false;
    }
    addMoveListener([](const NamedDrag& move, GamePhase mover) {
        writer.write(move, phaseAfterRunningMove(mover));
    });
    return true;
}

}  // namespace quill
