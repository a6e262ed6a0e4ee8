// SPDX-License-Identifier: MIT
#pragma once
// The game without its window: the engine text protocol on standard input
// and output, for other programs to drive.

#include "engine/level.h"

namespace quill {

// Runs the protocol until `quit` or the end of input; returns the exit status.
int runEngineMode(engine::Level level);

}  // namespace quill
