// SPDX-License-Identifier: MIT
#pragma once
// The one fixed camera: a 90-degree perspective 37.5 units above the middle of
// the board, so that the board square fills the 512x512 window exactly.
// The view numbers here need no GL; reshapeView and applyCamera do.

#include <cmath>

#include "game/geometry.h"

namespace quill {

// Degrees to radians in double precision.
inline double degreesToRadians(float degrees) { return degrees * 0.017453292519943295; }

class Camera {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    double positionX() const { return positionX_; }
    double positionY() const { return positionY_; }

    // Half the side of the square of the board plane that the view shows.
    double visibleHalfExtent() const {
        return std::fabs(positionZ_) *
               std::tan(degreesToRadians(static_cast<float>(fieldOfView_ * 0.5)));
    }

    // Reshape callback: snaps the window back to 512x512, sets viewport and projection.
    void reshapeView(int newWidth, int newHeight);
    // Sets the modelview matrix to the camera's view.
    void applyCamera() const;

private:
    int width_ = kWindowSize;
    int height_ = kWindowSize;
    double fieldOfView_ = 90.0;
    double positionX_ = 0.0;
    double positionY_ = -37.5;  // the eye looks at the board's centre line y = 37.5
    double positionZ_ = -37.5;  // at 90 degrees this distance shows exactly 75 units
};

inline Camera& camera() {
    static Camera instance;
    return instance;
}

}  // namespace quill
