// SPDX-License-Identifier: MIT
#pragma once
// Counters the frame benchmark reads around the frame pass: C++ allocations,
// GL state queries and GL loading calls (textures, lists) made by anyone in
// the process, the game, GLU and freeglut included.

namespace bench {

struct CallCounts {
    long allocations = 0;   // operator new, of any size
    long stateQueries = 0;  // glGet*, glIsEnabled, glGetError, glReadPixels, ...
    long loads = 0;         // glGenTextures, glTexImage2D, glGenLists, glNewList

    CallCounts operator-(const CallCounts& earlier) const {
        return {allocations - earlier.allocations, stateQueries - earlier.stateQueries,
                loads - earlier.loads};
    }
};

CallCounts callCounts();

}  // namespace bench
