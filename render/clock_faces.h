// SPDX-License-Identifier: MIT
#pragma once
// An online game's two clocks, drawn over the board: Black's at the top,
// White's at the bottom, each on a dark label on the line between its
// side's home row and the next. The clock that runs is framed; under ten
// seconds its digits turn red. Local games draw none of this.

#include "online/clock.h"

namespace quill {

struct ClockFaces {
    online::Millis white{0};
    online::Millis black{0};
    bool whiteRuns = false;
    bool blackRuns = false;
};

// Draws both clocks in window pixels over whatever is drawn; leaves
// texturing, blending and the alpha test off, the depth test on, the colour
// opaque white, the matrices as they were and the modelview matrix current.
void drawClockFaces(const ClockFaces& faces);

}  // namespace quill
