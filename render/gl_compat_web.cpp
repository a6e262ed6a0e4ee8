// SPDX-License-Identifier: MIT
// What emscripten's GL 1.1 emulation lacks and the game uses: display lists
// (the sprites are built once as lists and called every frame) and
// gluBuild2DMipmaps. A list records the few calls a sprite is made of and
// replays them when called.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/gl.h"

// The real calls, under the names the header's macros hide.
#undef glBindTexture
#undef glBegin
#undef glEnd
#undef glTexCoord2f
#undef glVertex2f
#undef glHint

namespace quill::glcompat {
namespace {

struct Call {
    enum class Kind { BindTexture, Begin, End, TexCoord, Vertex } kind;
    GLenum mode = 0;  // the texture target, or the primitive
    GLuint texture = 0;
    GLfloat a = 0;
    GLfloat b = 0;
};

using List = std::vector<Call>;

std::vector<List>& lists() {
    static std::vector<List> all(1);  // list 0 is never handed out
    return all;
}

List* recording = nullptr;

void replay(const Call& call) {
    switch (call.kind) {
        case Call::Kind::BindTexture:
            glBindTexture(call.mode, call.texture);
            break;
        case Call::Kind::Begin:
            glBegin(call.mode);
            break;
        case Call::Kind::End:
            glEnd();
            break;
        case Call::Kind::TexCoord:
            glTexCoord2f(call.a, call.b);
            break;
        case Call::Kind::Vertex:
            glVertex2f(call.a, call.b);
            break;
    }
}

void record(const Call& call) {
    if (recording != nullptr) {
        recording->push_back(call);
    } else {
        replay(call);
    }
}

}  // namespace

void bindTexture(GLenum target, GLuint texture) {
    record({Call::Kind::BindTexture, target, texture});
}
void begin(GLenum mode) {
    record({Call::Kind::Begin, mode});
}
void end() {
    record({Call::Kind::End});
}
void texCoord2f(GLfloat s, GLfloat t) {
    record({Call::Kind::TexCoord, 0, 0, s, t});
}
void vertex2f(GLfloat x, GLfloat y) {
    record({Call::Kind::Vertex, 0, 0, x, y});
}

void hint(GLenum target, GLenum mode) {
    if (target != GL_PERSPECTIVE_CORRECTION_HINT && target != GL_LINE_SMOOTH_HINT) {
        glHint(target, mode);
    }
}

}  // namespace quill::glcompat

using quill::glcompat::lists;

extern "C" {

GLuint glGenLists(GLsizei range) {
    if (range <= 0) {
        return 0;
    }
    const auto first = static_cast<GLuint>(lists().size());
    lists().resize(lists().size() + static_cast<std::size_t>(range));
    return first;
}

void glNewList(GLuint list, GLenum) {
    if (list == 0 || list >= lists().size()) {
        return;
    }
    lists()[list].clear();
    quill::glcompat::recording = &lists()[list];
}

void glEndList() {
    quill::glcompat::recording = nullptr;
}

void glCallList(GLuint list) {
    if (list == 0 || list >= lists().size()) {
        return;
    }
    for (const auto& call : lists()[list]) {
        quill::glcompat::replay(call);
    }
}

// Rescales the image to the nearest powers of two not above it (WebGL 1 takes
// mipmaps of those sizes only), then builds each level as the rounded mean of
// the texels it covers.
GLint gluBuild2DMipmaps(GLenum target, GLint, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, const void* data) {
    if (width <= 0 || height <= 0 || format != GL_RGBA || type != GL_UNSIGNED_BYTE ||
        data == nullptr) {
        return GLU_INVALID_VALUE;
    }
    auto floorPower = [](int n) {
        int p = 1;
        while (p * 2 <= n) {
            p *= 2;
        }
        return p;
    };
    const auto* from = static_cast<const std::uint8_t*>(data);
    int w = floorPower(width);
    int h = floorPower(height);
    for (int level = 0;; ++level) {
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            const int y0 = y * height / h;
            const int y1 = std::max(y0 + 1, (y + 1) * height / h);
            for (int x = 0; x < w; ++x) {
                const int x0 = x * width / w;
                const int x1 = std::max(x0 + 1, (x + 1) * width / w);
                const int count = (y1 - y0) * (x1 - x0);
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int sy = y0; sy < y1; ++sy) {
                        for (int sx = x0; sx < x1; ++sx) {
                            sum += from[(static_cast<std::size_t>(sy) * width + sx) * 4 + c];
                        }
                    }
                    texels[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
                        static_cast<std::uint8_t>((sum + count / 2) / count);
                }
            }
        }
        glTexImage2D(target, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        if (w == 1 && h == 1) {
            return 0;
        }
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
}

}  // extern "C"
