// SPDX-License-Identifier: MIT
// The browser's twin of clock_faces.cpp: the page shows the clocks beside
// the canvas (app/page_web.cpp), so nothing is drawn over the board.
#include "render/clock_faces.h"

namespace quill {

void drawClockFaces(const ClockFaces&) {}

}  // namespace quill
