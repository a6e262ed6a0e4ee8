// SPDX-License-Identifier: MIT
#include "input/pointer_state.h"

#include <algorithm>
#include <cmath>

#include "game/drag_selection.h"
#include "input/view.h"

namespace quill {
namespace {

// Maps the pointer from window pixels to the board plane and back. Both motion callbacks take one
// path: the pixel is clamped to the window, kept in the shared PointerState as an offset from the
// centre and as a world point, and that point updates the drag selection's hover. windowPixel
// undoes the offset.
int windowPixel(float offsetFromCentre, int size) {
    const long pixel = std::lround(offsetFromCentre + size / 2);
    return static_cast<int>(std::clamp(pixel, 0L, static_cast<long>(size)));
}

}  // namespace

void PointerState::pointerToWorld(double x, double y) {
    const View& v = view();
    x = std::clamp(x, 0.0, static_cast<double>(v.width()));
    y = std::clamp(y, 0.0, static_cast<double>(v.height()));
    offsetX = static_cast<float>(x - v.width() / 2);
    offsetY = static_cast<float>(y - v.height() / 2);
    const double scale = 1.0 / (v.height() / 2);
    const double halfExtent = v.visibleHalfExtent();
    worldX = static_cast<float>(halfExtent * (offsetX * scale) - v.positionX());
    // Negated because pixels grow downwards. In a 512-pixel window, y = 0 gives offsetY -256 and
    // worldY 37.5 + 37.5 = 75.
    worldY = static_cast<float>(halfExtent * (-(offsetY * scale)) - v.positionY());
}

int PointerState::windowX() const {
    return windowPixel(offsetX, view().width());
}
int PointerState::windowY() const {
    return windowPixel(offsetY, view().height());
}

PointerState& pointerState() {
    static PointerState instance;
    return instance;
}

namespace {

void trackPointer(int x, int y) {
    PointerState& pointer = pointerState();
    pointer.pointerToWorld(x, y);
    dragSelection.updateHover(pointer.worldX, pointer.worldY);
}

}  // namespace

void onMouseMotion(int x, int y) {
    trackPointer(x, y);
}
void onPassiveMotion(int x, int y) {
    trackPointer(x, y);
}

}  // namespace quill
