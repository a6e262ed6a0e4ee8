// SPDX-License-Identifier: MIT
#pragma once
// The common ending of every move.

namespace quill {

// Scans the home rows for a winner (column by column, White's goal row before
// Black's in each), then sets the next phase and announces it.
void passTurnOrDeclareWinner();

}  // namespace quill
