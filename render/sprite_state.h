// SPDX-License-Identifier: MIT
#pragma once
// The fixed render-state sequences around sprite drawing.

namespace quill {

// Texturing on, blending by source alpha, and the alpha test dropping fully
// transparent texels.
void enableSpriteBlending();
// The above, then the modelview matrix selected.
void spriteStateOn();
// Alpha test, blending and texturing off, colour back to opaque white.
void spriteStateOff();

}  // namespace quill
