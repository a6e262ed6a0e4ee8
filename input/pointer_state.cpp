// SPDX-License-Identifier: MIT
#include "input/pointer_state.h"

#include <algorithm>

#include "input/drag_selection.h"
#include "render/camera.h"

namespace quill {

void PointerState::pointerToWorld(double x, double y) {
    const Camera& view = camera();
    x = std::clamp(x, 0.0, static_cast<double>(view.width()));
    y = std::clamp(y, 0.0, static_cast<double>(view.height()));
    offsetX = static_cast<float>(x - view.width() / 2);
    offsetY = static_cast<float>(y - view.height() / 2);
    const double scale = 1.0 / (view.height() / 2);
    const double halfExtent = view.visibleHalfExtent();
    worldX = static_cast<float>(halfExtent * (offsetX * scale) - view.positionX());
    worldY = static_cast<float>(halfExtent * (-(offsetY * scale)) - view.positionY());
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

void onMouseMotion(int x, int y) { trackPointer(x, y); }
void onPassiveMotion(int x, int y) { trackPointer(x, y); }

}  // namespace quill
