// SPDX-License-Identifier: MIT
// What emscripten's GL 1.1 emulation lacks and the game uses: display lists
// (the sprites are built once as lists and called every frame) and
// gluBuild2DMipmaps. A list records the few calls a sprite is made of and
// replays them when called.
//
// And the batching that makes the browser as quick as the desktop: the
// emulation turns each glBegin/glEnd into a WebGL draw of its own, so the
// game's quads are not drawn one by one. The model-view matrix is kept here
// (the game only translates and scales it), each quad's corners are moved by
// it as they come, and consecutive quads on one texture with nothing else
// between them wait to go out in a single glBegin/glEnd. Anything else that
// changes what a draw looks like (a state, a colour, another texture, the
// projection, a clear, the end of the frame) sends what waits first, so the
// picture is the one the quads drawn one by one would make.

#include <emscripten.h>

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
#undef glPushMatrix
#undef glPopMatrix
#undef glTranslatef
#undef glScalef
#undef glLoadIdentity
#undef glMatrixMode
#undef glEnable
#undef glDisable
#undef glColor4f
#undef glBlendFunc
#undef glAlphaFunc
#undef glClear
#undef glViewport
#undef glLineWidth
#undef glTexParameteri
#undef glTexImage2D
#undef glutSwapBuffers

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

// The model-view matrix as the game has made it: a scale, then a
// translation (x' = scale * x + shift), which is all it ever asks for.
struct Affine {
    GLfloat scale[3] = {1, 1, 1};
    GLfloat shift[3] = {0, 0, 0};
};

struct Corner {
    GLfloat s, t, x, y, z;
};

// What is drawn now and what waits to be.
struct Batch {
    GLenum matrixMode = GL_MODELVIEW;
    Affine modelView;
    std::vector<Affine> stack;
    GLenum target = GL_TEXTURE_2D;
    GLuint bound = 0;      // the texture bound in the GL
    GLenum primitive = 0;  // inside glBegin: its primitive; 0 outside
    bool direct = false;   // a primitive other than quads: drawn as it comes
    GLfloat texCoord[2] = {0, 0};
    std::vector<Corner> corners;  // quads waiting, four corners each
    bool oneByOne = false;        // each quad sent as it comes, for comparison
};

Batch& batch() {
    static Batch state;
    return state;
}

void send() {
    Batch& b = batch();
    if (b.corners.empty())
        return;
    glBegin(GL_QUADS);
    for (const Corner& c : b.corners) {
        glTexCoord2f(c.s, c.t);
        glVertex3f(c.x, c.y, c.z);
    }
    glEnd();
    b.corners.clear();
}

void replay(const Call& call) {
    switch (call.kind) {
        case Call::Kind::BindTexture:
            bindTexture(call.mode, call.texture);
            break;
        case Call::Kind::Begin:
            begin(call.mode);
            break;
        case Call::Kind::End:
            end();
            break;
        case Call::Kind::TexCoord:
            texCoord2f(call.a, call.b);
            break;
        case Call::Kind::Vertex:
            vertex2f(call.a, call.b);
            break;
    }
}

bool modelView() {
    return batch().matrixMode == GL_MODELVIEW;
}

}  // namespace

void flush() {
    send();
}

void batchOneByOne(bool oneByOne) {
    batch().oneByOne = oneByOne;
}

void bindTexture(GLenum target, GLuint texture) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::BindTexture, target, texture});
        return;
    }
    Batch& b = batch();
    if (texture == b.bound && target == b.target)
        return;
    send();
    glBindTexture(target, texture);
    b.target = target;
    b.bound = texture;
}

void begin(GLenum mode) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::Begin, mode});
        return;
    }
    Batch& b = batch();
    b.primitive = mode;
    b.direct = mode != GL_QUADS;
    if (b.direct) {
        send();
        glBegin(mode);
    }
}

void end() {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::End});
        return;
    }
    Batch& b = batch();
    if (b.direct)
        glEnd();
    b.primitive = 0;
    b.direct = false;
}

void texCoord2f(GLfloat s, GLfloat t) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::TexCoord, 0, 0, s, t});
        return;
    }
    Batch& b = batch();
    b.texCoord[0] = s;
    b.texCoord[1] = t;
    if (b.direct)
        glTexCoord2f(s, t);
}

void vertex2f(GLfloat x, GLfloat y) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::Vertex, 0, 0, x, y});
        return;
    }
    Batch& b = batch();
    const Affine& m = b.modelView;
    const Corner c{b.texCoord[0], b.texCoord[1], m.scale[0] * x + m.shift[0],
                   m.scale[1] * y + m.shift[1], m.shift[2]};
    if (b.direct) {
        glVertex3f(c.x, c.y, c.z);
        return;
    }
    b.corners.push_back(c);
    if (b.oneByOne && b.corners.size() % 4 == 0)
        send();
}

void hint(GLenum target, GLenum mode) {
    if (target != GL_PERSPECTIVE_CORRECTION_HINT && target != GL_LINE_SMOOTH_HINT) {
        glHint(target, mode);
    }
}

void pushMatrix() {
    if (!modelView()) {
        send();
        return glPushMatrix();
    }
    batch().stack.push_back(batch().modelView);
}

void popMatrix() {
    if (!modelView()) {
        send();
        return glPopMatrix();
    }
    Batch& b = batch();
    if (!b.stack.empty()) {
        b.modelView = b.stack.back();
        b.stack.pop_back();
    }
}

void translatef(GLfloat x, GLfloat y, GLfloat z) {
    if (!modelView()) {
        send();
        return glTranslatef(x, y, z);
    }
    Affine& m = batch().modelView;
    const GLfloat by[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) m.shift[i] += m.scale[i] * by[i];
}

void scalef(GLfloat x, GLfloat y, GLfloat z) {
    if (!modelView()) {
        send();
        return glScalef(x, y, z);
    }
    Affine& m = batch().modelView;
    m.scale[0] *= x;
    m.scale[1] *= y;
    m.scale[2] *= z;
}

void loadIdentity() {
    if (!modelView()) {
        send();
        return glLoadIdentity();
    }
    batch().modelView = Affine{};
}

void matrixMode(GLenum mode) {
    send();
    batch().matrixMode = mode;
    glMatrixMode(mode);
}

void enable(GLenum capability) {
    send();
    glEnable(capability);
}
void disable(GLenum capability) {
    send();
    glDisable(capability);
}
void color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    send();
    glColor4f(r, g, b, a);
}
void blendFunc(GLenum from, GLenum to) {
    send();
    glBlendFunc(from, to);
}
void alphaFunc(GLenum test, GLclampf reference) {
    send();
    glAlphaFunc(test, reference);
}
void clear(GLbitfield buffers) {
    send();
    glClear(buffers);
}
void viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    send();
    glViewport(x, y, width, height);
}
void lineWidth(GLfloat width) {
    send();
    glLineWidth(width);
}
void texParameteri(GLenum target, GLenum name, GLint value) {
    send();
    glTexParameteri(target, name, value);
}
void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const void* pixels) {
    send();
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void swapBuffers() {
    send();
    glutSwapBuffers();
}

}  // namespace quill::glcompat

using quill::glcompat::lists;

extern "C" {

// The page's tests and benchmark compare the batched frames with the quads
// sent one by one, as the emulation would draw them unbatched.
EMSCRIPTEN_KEEPALIVE void quillDrawQuadsOneByOne(int oneByOne) {
    quill::glcompat::flush();
    quill::glcompat::batchOneByOne(oneByOne != 0);
}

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
