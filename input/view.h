// SPDX-License-Identifier: MIT
#pragma once
// The one fixed view, as numbers: a 90-degree perspective 37.5 units above the
// middle of the board, so that the board square fills the 512x512 window
// exactly. No GL here: the pointer maps through these numbers, and the
// window's glue hands them to render/camera.h.

#include <cmath>

#include "game/geometry.h"

namespace quill {

// Degrees to radians in double precision.
inline double degreesToRadians(float degrees) {
    return degrees * 0.017453292519943295;
}

class View {
public:
    // The window is held at kWindowSize square (render/camera.h snaps it back).
    int width() const { return width_; }
    int height() const { return height_; }
    double fieldOfView() const { return fieldOfView_; }
    // The translation that takes world coordinates to the eye's.
    double positionX() const { return positionX_; }
    double positionY() const { return positionY_; }
    double positionZ() const { return positionZ_; }

    // Half the side of the square of the board plane that the view shows.
    double visibleHalfExtent() const {
        return std::fabs(positionZ_) *
               std::tan(degreesToRadians(static_cast<float>(fieldOfView_ * 0.5)));
    }

private:
    int width_ = kWindowSize;
    int height_ = kWindowSize;
    double fieldOfView_ = 90.0;
    double positionX_ = 0.0;
    double positionY_ = -37.5;  // the eye looks at the board's centre line y = 37.5
    double positionZ_ = -37.5;  // at 90 degrees this distance shows exactly 75 units
};

inline const View& view() {
    static const View instance;
    return instance;
}

}  // namespace quill
