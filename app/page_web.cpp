// SPDX-License-Identifier: MIT
#include "app/page_web.h"

#include <emscripten.h>

namespace quill::page {

void showRefusal(const std::string& message) {
    EM_ASM({ Module.quillShowRefusal(UTF8ToString($0)); }, message.c_str());
}

void showGameEnded() {
    EM_ASM({ Module.quillShowGameEnded(); });
}

void frameDrawn() {
    EM_ASM({
        Module.quillFramesDrawn = (Module.quillFramesDrawn || 0) + 1;
        Module.quillFirstFrameAt = Module.quillFirstFrameAt || performance.now();
    });
}

int pointerX() { return EM_ASM_INT({ return Browser.mouseX; }); }
int pointerY() { return EM_ASM_INT({ return Browser.mouseY; }); }

}  // namespace quill::page
