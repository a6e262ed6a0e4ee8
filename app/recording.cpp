// SPDX-License-Identifier: MIT
#include "app/recording.h"

#include <cstdio>

#include "game/board.h"
#include "game/move.h"
#include "game/move_listeners.h"
#include "game/notation.h"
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
    // A move that cannot be written is told once; the game goes on unrecorded.
    // A record holds one game: a rematch's moves are not written to it.
    static bool rematched = false;
    addMoveListener([path, movesMade = 0, failed = false](const NamedDrag& move,
                                                          GamePhase mover) mutable {
        if (rematched) {
            return;
        }
        ++movesMade;
        std::string reason;
        if (!writer.write(move, phaseAfterRunningMove(mover), &reason) && !failed) {
            failed = true;
            std::fprintf(
                stderr, "quillmere: the record %s is incomplete from move %d (%s) on: %s\n",
                path.c_str(), movesMade, moveName(move.anchor, move.hover).c_str(), reason.c_str());
        }
    });
    // A timed online game's remark on each move: how long it took.
    addMoveNoteListener([](const std::string& note) {
        if (!rematched) {
            writer.comment(note);
        }
    });
    addNewGameListener([] {
        if (!rematched) {
            writer.comment("A rematch follows; this record holds the game before it.");
            rematched = true;
        }
    });
    return true;
}

}  // namespace quill
