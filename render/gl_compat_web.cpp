// SPDX-License-Identifier: MIT
// The part of GL 1.1 the game draws with, over WebGL, for the browser build.
//
// The game draws quads: textured or in one colour, blended or not, with an
// alpha test, under a perspective projection and a model-view matrix that
// only ever translates and scales. Each quad's corners are moved by the
// model-view matrix as they come and wait, with their colour, in one array,
// with the look they were given: the texture, the capabilities, the blending
// and the alpha test. Changing the look costs nothing by itself; the quads
// waiting go out as one WebGL draw when a quad comes with another look, and
// before a change of projection, a clear and the end of the frame. Each draw
// takes the small program its look needs (textured or not, alpha-tested or
// not), and its corners go into one buffer given fresh room each frame.
//
// The images share one texture, the atlas, so quads of different images
// are one draw: each image set up to be drawn as the game draws all of its
// images (linear filtering, clamped to the edge, the full-size level) is
// copied into a place of its own in the atlas when it comes, its texture
// coordinates are moved there, and the program clamps them to the image's
// texel centres, as the edge clamp would. Its smaller levels are not kept:
// linear filtering never reads them. Any other image keeps a texture of
// its own.
//
// And what WebGL lacks and the game uses: display lists (the sprites are
// built once as lists and called every frame), which record the few calls a
// sprite is made of and replay them, and gluBuild2DMipmaps.

#include <GLES2/gl2.h>
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/gl.h"

// The real calls, under the names the header's macros hide.
#undef glBindTexture
#undef glEnable
#undef glDisable
#undef glBlendFunc
#undef glClear
#undef glViewport
#undef glTexParameteri
#undef glTexImage2D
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

// The model-view matrix as the game makes it: a scale, then a translation
// (x' = scale * x + shift), which is all it ever asks for.
struct Affine {
    GLfloat scale[3] = {1, 1, 1};
    GLfloat shift[3] = {0, 0, 0};
};

// A 4x4 matrix, column by column, as WebGL takes it.
using Matrix = std::array<GLfloat, 16>;

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix times(const Matrix& a, const Matrix& b) {
    Matrix product{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            GLfloat sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            product[column * 4 + row] = sum;
        }
    }
    return product;
}

// One corner as the GL gets it: where, where in the texture, what colour,
// and the texel centres its texture coordinates are clamped to (an image's
// in the atlas; anywhere for a texture of its own).
struct Vertex {
    GLfloat x, y, z;
    GLfloat s, t;
    GLfloat r, g, b, a;
    GLfloat clamp[4];  // the least s and t, the greatest s and t
};

// WebGL's own capabilities the game switches, as bits of a look.
enum Capability : unsigned { Blend = 1, DepthTest = 2, CullFace = 4 };

unsigned capabilityBit(GLenum capability) {
    switch (capability) {
        case GL_BLEND:
            return Blend;
        case GL_DEPTH_TEST:
            return DepthTest;
        case GL_CULL_FACE:
            return CullFace;
        default:
            return 0;
    }
}

// What a quad is drawn with, besides its corners.
struct Look {
    GLuint texture = 0;  // the WebGL texture sampled: the atlas, or an image's own
    bool textured = false;
    bool alphaTested = false;
    GLfloat alphaReference = 0;  // the test is "greater than", all the game asks
    unsigned capabilities = 0;
    GLenum blendFrom = GL_ONE;
    GLenum blendTo = GL_ZERO;
    bool operator==(const Look& o) const {
        return textured == o.textured && (!textured || texture == o.texture) &&
               alphaTested == o.alphaTested &&
               (!alphaTested || alphaReference == o.alphaReference) &&
               capabilities == o.capabilities && blendFrom == o.blendFrom && blendTo == o.blendTo;
    }
};

// One of the four programs: textured or not, alpha-tested or not, each
// with only the work its look needs, as a fixed-function pipeline would.
struct Program {
    GLuint id = 0;
    GLint projection = -1;
    GLint alphaReference = -1;
    unsigned projectionSent = 0;  // the projection's version it was last given
    GLfloat alphaReferenceSent = -1;
};

// A texture as the game set it up: how it is sampled, and where its image
// is in the atlas, if there.
struct Texture {
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;  // WebGL's first settings
    GLint magFilter = GL_LINEAR;
    GLint wrapS = GL_REPEAT;
    GLint wrapT = GL_REPEAT;
    bool inAtlas = false;
    GLsizei x = 0;  // the image's place in the atlas, in texels
    GLsizei y = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    GLfloat origin[2] = {0, 0};  // the same in the atlas's texture coordinates
    GLfloat size[2] = {1, 1};
    GLfloat clamp[4] = {0, 0, 0, 0};

    // Drawn as the atlas draws: linear filtering of the full-size level,
    // clamped to the edge.
    bool sampledAsTheAtlas() const {
        return minFilter == GL_LINEAR && magFilter == GL_LINEAR && wrapS == GL_CLAMP_TO_EDGE &&
               wrapT == GL_CLAMP_TO_EDGE;
    }
};

// No clamp for a texture of its own: its coordinates go to it as they are.
constexpr GLfloat kNoClamp[4] = {-1e9f, -1e9f, 1e9f, 1e9f};

// The atlas: images side by side on shelves, each shelf as high as the
// first image put on it. All the game's images fit with room to spare.
constexpr GLsizei kAtlasWidth = 2048;
constexpr GLsizei kAtlasHeight = 1024;

struct Shelf {
    GLsizei y = 0;
    GLsizei height = 0;
    GLsizei used = 0;
};

struct Atlas {
    GLuint texture = 0;    // made with the first image it takes
    bool refused = false;  // none: the GL cannot hold one, or the page's tests asked
    std::vector<Shelf> shelves;
    GLsizei bottom = 0;
};

// What is drawn now and what waits to be.
struct Batch {
    GLenum matrixMode = GL_MODELVIEW;
    Affine modelView;
    std::vector<Affine> modelViewStack;
    Matrix projection = kIdentity;
    std::vector<Matrix> projectionStack;
    unsigned projectionVersion = 1;       // counts its changes
    GLuint bound = 0;                     // the game's texture bound now
    const Texture* boundImage = nullptr;  // and its image in the atlas, if there
    Look look;                            // what the next quads are drawn with
    Look waitingLook;                     // what the quads waiting are drawn with
    Look applied;                         // WebGL's state now
    GLuint textureApplied = 0;            // the texture WebGL has bound now
    int inUse = -1;                       // the program in use
    bool inQuads = false;                 // between begin(GL_QUADS) and end
    GLfloat texCoord[2] = {0, 0};
    GLfloat colour[4] = {1, 1, 1, 1};
    std::vector<Vertex> corners;    // the quads of this begin/end, four corners each
    std::vector<Vertex> triangles;  // the quads waiting, as two triangles each
    bool oneByOne = false;          // each quad sent as it comes, for comparison
    std::size_t bufferRoom = 0;     // corners the GL buffer holds
    std::size_t bufferUsed = 0;     // and has been given this frame
    bool frameStart = true;
    std::unordered_map<GLuint, Texture> textures;  // by the game's name
    Atlas atlas;
};

// Room for a frame's corners: a crowded board is some 150.
constexpr std::size_t kBufferRoom = 1024;

Batch& batch() {
    static Batch state;
    return state;
}

const char* const kVertexShader = R"(
attribute vec3 position;
attribute vec2 texCoord;
attribute vec4 colour;
attribute vec4 clamp;
uniform mat4 projection;
varying vec2 vTexCoord;
varying vec4 vColour;
varying vec4 vClamp;
void main() {
    vTexCoord = texCoord;
    vColour = colour;
    vClamp = clamp;
    gl_Position = projection * vec4(position, 1.0);
})";

// Texture coordinates in the atlas need more than a phone's medium
// precision to find their texel.
const char* const kFragmentShader = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D image;
uniform float alphaReference;
varying vec2 vTexCoord;
varying vec4 vColour;
varying vec4 vClamp;
void main() {
#ifdef TEXTURED
    vec4 colour = vColour * texture2D(image, clamp(vTexCoord, vClamp.xy, vClamp.zw));
#else
    vec4 colour = vColour;
#endif
#ifdef ALPHA_TESTED
    if (!(colour.a > alphaReference))
        discard;
#endif
    gl_FragColor = colour;
})";

GLuint compiled(GLenum kind, const char* defines, const char* source) {
    const GLuint shader = glCreateShader(kind);
    const char* const parts[] = {defines, source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    return shader;
}

// The buffer the corners go through, made with the first draw (the GL
// context exists by then), and its layout.
GLuint cornerBuffer() {
    static GLuint buffer = 0;
    if (buffer != 0)
        return buffer;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (GLuint attribute = 0; attribute < 4; ++attribute) glEnableVertexAttribArray(attribute);
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, s)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, r)));
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, clamp)));
    return buffer;
}

// The program for a look, made the first time it is asked for.
Program& programFor(const Look& look) {
    static std::array<Program, 4> programs;
    const int index = (look.textured ? 2 : 0) + (look.alphaTested ? 1 : 0);
    Program& p = programs[static_cast<std::size_t>(index)];
    if (p.id == 0) {
        const char* const defines[] = {"", "#define ALPHA_TESTED\n", "#define TEXTURED\n",
                                       "#define TEXTURED\n#define ALPHA_TESTED\n"};
        p.id = glCreateProgram();
        glAttachShader(p.id, compiled(GL_VERTEX_SHADER, "", kVertexShader));
        glAttachShader(p.id, compiled(GL_FRAGMENT_SHADER, defines[index], kFragmentShader));
        glBindAttribLocation(p.id, 0, "position");
        glBindAttribLocation(p.id, 1, "texCoord");
        glBindAttribLocation(p.id, 2, "colour");
        glBindAttribLocation(p.id, 3, "clamp");
        glLinkProgram(p.id);
        glUseProgram(p.id);
        batch().inUse = index;
        p.projection = glGetUniformLocation(p.id, "projection");
        p.alphaReference = glGetUniformLocation(p.id, "alphaReference");
        glUniform1i(glGetUniformLocation(p.id, "image"), 0);
    }
    if (batch().inUse != index) {
        glUseProgram(p.id);
        batch().inUse = index;
    }
    return p;
}

// Binds a WebGL texture, unless it is bound already.
void bindApplied(GLuint texture) {
    Batch& b = batch();
    if (b.textureApplied != texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        b.textureApplied = texture;
    }
}

// Brings WebGL's capabilities and blending to a look's.
void apply(const Look& look) {
    Look& now = batch().applied;
    for (const GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE}) {
        const unsigned bit = capabilityBit(capability);
        if ((look.capabilities & bit) != (now.capabilities & bit)) {
            if (look.capabilities & bit)
                glEnable(capability);
            else
                glDisable(capability);
        }
    }
    if (look.blendFrom != now.blendFrom || look.blendTo != now.blendTo)
        glBlendFunc(look.blendFrom, look.blendTo);
    now = look;
    if (look.textured)
        bindApplied(look.texture);
}

void send() {
    Batch& b = batch();
    if (b.triangles.empty())
        return;
    cornerBuffer();
    const Look& look = b.waitingLook;
    apply(look);
    Program& p = programFor(look);
    if (p.projectionSent != b.projectionVersion) {
        glUniformMatrix4fv(p.projection, 1, GL_FALSE, b.projection.data());
        p.projectionSent = b.projectionVersion;
    }
    if (look.alphaTested && p.alphaReferenceSent != look.alphaReference) {
        glUniform1f(p.alphaReference, look.alphaReference);
        p.alphaReferenceSent = look.alphaReference;
    }
    // The buffer is given fresh room once a frame (or when the frame's
    // corners outgrow it), and each draw's corners follow the last's.
    const std::size_t count = b.triangles.size();
    if (b.frameStart || b.bufferUsed + count > b.bufferRoom) {
        b.bufferRoom = std::max<std::size_t>({b.bufferRoom, count, kBufferRoom});
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.bufferRoom * sizeof(Vertex)),
                     nullptr, GL_STREAM_DRAW);
        b.bufferUsed = 0;
        b.frameStart = false;
    }
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(b.bufferUsed * sizeof(Vertex)),
                    static_cast<GLsizeiptr>(count * sizeof(Vertex)), b.triangles.data());
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.bufferUsed), static_cast<GLsizei>(count));
    b.bufferUsed += count;
    b.triangles.clear();
}

// The game's texture `name`, if it has an image in the atlas.
const Texture* inAtlas(GLuint name) {
    Batch& b = batch();
    const auto found = b.textures.find(name);
    return found != b.textures.end() && found->second.inAtlas ? &found->second : nullptr;
}

// The texture a quad samples for the game's texture `name`: the atlas when
// its image is there.
GLuint sampled(GLuint name) {
    return inAtlas(name) != nullptr ? batch().atlas.texture : name;
}

// The next quads take the game's texture bound now: its image's place in
// the atlas, or its own texture.
void takeBound() {
    Batch& b = batch();
    b.boundImage = inAtlas(b.bound);
    b.look.texture = b.boundImage != nullptr ? b.atlas.texture : b.bound;
}

// The game's texture bound now, for a call that sets it up: bound in WebGL
// too, and what it knows of it.
Texture& boundForSetUp() {
    Batch& b = batch();
    send();
    bindApplied(b.bound);
    return b.textures[b.bound];
}

// A place in the atlas for an image of `width` x `height`, on the first
// shelf it fits (of a height no more than twice its own), or on a new one.
// False when the atlas is full.
bool placeInAtlas(GLsizei width, GLsizei height, GLsizei& x, GLsizei& y) {
    Atlas& atlas = batch().atlas;
    for (Shelf& shelf : atlas.shelves) {
        if (height <= shelf.height && shelf.height <= 2 * height &&
            shelf.used + width <= kAtlasWidth) {
            x = shelf.used;
            y = shelf.y;
            shelf.used += width;
            return true;
        }
    }
    if (atlas.bottom + height > kAtlasHeight || width > kAtlasWidth)
        return false;
    atlas.shelves.push_back({atlas.bottom, height, width});
    x = 0;
    y = atlas.bottom;
    atlas.bottom += height;
    return true;
}

// The atlas's texture, made the first time an image goes in; zero where
// the GL's textures cannot be that large, or where the page's tests ask for
// each image in a texture of its own (window.quillNoAtlas), to compare.
GLuint atlasTexture() {
    Atlas& atlas = batch().atlas;
    if (atlas.texture != 0 || atlas.refused)
        return atlas.texture;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest < kAtlasWidth || EM_ASM_INT({ return window.quillNoAtlas ? 1 : 0; })) {
        atlas.refused = true;
        return 0;
    }
    glGenTextures(1, &atlas.texture);
    bindApplied(atlas.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kAtlasWidth, kAtlasHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    return atlas.texture;
}

// Puts the full-size level of the bound texture's image in the atlas, if
// it is drawn as the atlas draws and there is room: true when it went in.
bool putInAtlas(Texture& texture, GLsizei width, GLsizei height, const void* pixels) {
    if (!texture.sampledAsTheAtlas() || pixels == nullptr)
        return false;
    GLsizei x = 0;
    GLsizei y = 0;
    if (texture.inAtlas && texture.width == width && texture.height == height) {
        x = texture.x;
        y = texture.y;
    } else if (atlasTexture() == 0 || !placeInAtlas(width, height, x, y)) {
        return false;
    }
    bindApplied(batch().atlas.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    texture.inAtlas = true;
    texture.x = x;
    texture.y = y;
    texture.width = width;
    texture.height = height;
    const GLfloat w = kAtlasWidth;
    const GLfloat h = kAtlasHeight;
    texture.origin[0] = x / w;
    texture.origin[1] = y / h;
    texture.size[0] = width / w;
    texture.size[1] = height / h;
    texture.clamp[0] = (x + 0.5f) / w;
    texture.clamp[1] = (y + 0.5f) / h;
    texture.clamp[2] = (x + width - 0.5f) / w;
    texture.clamp[3] = (y + height - 0.5f) / h;
    return true;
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

bool onModelView() {
    return batch().matrixMode == GL_MODELVIEW;
}

// A change of the projection: what waits was meant for the old one.
void setProjection(const Matrix& m) {
    send();
    batch().projection = m;
    ++batch().projectionVersion;
}

// A capability: the program's two (texturing, the alpha test) and WebGL's
// own three are part of the next quads' look; any other goes to WebGL
// at once, after the quads waiting.
void switchCapability(GLenum capability, bool on) {
    Look& look = batch().look;
    switch (capability) {
        case GL_TEXTURE_2D:
            look.textured = on;
            return;
        case GL_ALPHA_TEST:
            look.alphaTested = on;
            return;
        case GL_LINE_SMOOTH:
            return;  // no lines are drawn
        default:
            break;
    }
    if (const unsigned bit = capabilityBit(capability)) {
        look.capabilities = on ? look.capabilities | bit : look.capabilities & ~bit;
        return;
    }
    send();
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

}  // namespace

void flush() {
    send();
}

void batchOneByOne(bool oneByOne) {
    batch().oneByOne = oneByOne;
}

void bindTexture(GLenum, GLuint texture) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::BindTexture, GL_TEXTURE_2D, texture});
        return;
    }
    batch().bound = texture;
    takeBound();
}

void begin(GLenum mode) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::Begin, mode});
        return;
    }
    Batch& b = batch();
    b.inQuads = mode == GL_QUADS;
    b.corners.clear();
}

void end() {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::End});
        return;
    }
    Batch& b = batch();
    b.inQuads = false;
    b.corners.clear();
}

void texCoord2f(GLfloat s, GLfloat t) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::TexCoord, 0, 0, s, t});
        return;
    }
    batch().texCoord[0] = s;
    batch().texCoord[1] = t;
}

void vertex2f(GLfloat x, GLfloat y) {
    if (recording != nullptr) {
        recording->push_back({Call::Kind::Vertex, 0, 0, x, y});
        return;
    }
    Batch& b = batch();
    if (!b.inQuads)
        return;
    const Affine& m = b.modelView;
    Vertex corner{m.scale[0] * x + m.shift[0],
                  m.scale[1] * y + m.shift[1],
                  m.shift[2],
                  b.texCoord[0],
                  b.texCoord[1],
                  b.colour[0],
                  b.colour[1],
                  b.colour[2],
                  b.colour[3],
                  {kNoClamp[0], kNoClamp[1], kNoClamp[2], kNoClamp[3]}};
    if (b.look.textured && b.boundImage != nullptr) {
        const Texture& image = *b.boundImage;
        corner.s = image.origin[0] + corner.s * image.size[0];
        corner.t = image.origin[1] + corner.t * image.size[1];
        std::copy(image.clamp, image.clamp + 4, corner.clamp);
    }
    b.corners.push_back(corner);
    if (b.corners.size() < 4)
        return;
    // The quads waiting go out first if this one looks otherwise.
    if (!b.triangles.empty() && !(b.waitingLook == b.look))
        send();
    b.waitingLook = b.look;
    // A quad's corners 0 1 2 3 as the triangles 0 1 2 and 0 2 3, which keeps
    // their winding for the face culling.
    const Vertex* q = b.corners.data();
    b.triangles.insert(b.triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    b.corners.clear();
    if (b.oneByOne)
        send();
}

void color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    GLfloat* colour = batch().colour;
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

void pushMatrix() {
    Batch& b = batch();
    if (onModelView())
        b.modelViewStack.push_back(b.modelView);
    else
        b.projectionStack.push_back(b.projection);
}

void popMatrix() {
    Batch& b = batch();
    if (onModelView()) {
        if (!b.modelViewStack.empty()) {
            b.modelView = b.modelViewStack.back();
            b.modelViewStack.pop_back();
        }
    } else if (!b.projectionStack.empty()) {
        setProjection(b.projectionStack.back());
        b.projectionStack.pop_back();
    }
}

void translatef(GLfloat x, GLfloat y, GLfloat z) {
    if (!onModelView()) {
        Matrix by = kIdentity;
        by[12] = x;
        by[13] = y;
        by[14] = z;
        return setProjection(times(batch().projection, by));
    }
    Affine& m = batch().modelView;
    const GLfloat by[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) m.shift[i] += m.scale[i] * by[i];
}

void scalef(GLfloat x, GLfloat y, GLfloat z) {
    if (!onModelView()) {
        Matrix by = kIdentity;
        by[0] = x;
        by[5] = y;
        by[10] = z;
        return setProjection(times(batch().projection, by));
    }
    Affine& m = batch().modelView;
    m.scale[0] *= x;
    m.scale[1] *= y;
    m.scale[2] *= z;
}

void loadIdentity() {
    if (!onModelView())
        return setProjection(kIdentity);
    batch().modelView = Affine{};
}

void matrixMode(GLenum mode) {
    batch().matrixMode = mode;
}

// gluPerspective's matrix, multiplied onto the projection (the game sets no
// other way).
void perspective(GLdouble fieldOfView, GLdouble aspect, GLdouble near, GLdouble far) {
    const double f = 1 / std::tan(fieldOfView * M_PI / 360);
    Matrix by{};
    by[0] = static_cast<GLfloat>(f / aspect);
    by[5] = static_cast<GLfloat>(f);
    by[10] = static_cast<GLfloat>((far + near) / (near - far));
    by[11] = -1;
    by[14] = static_cast<GLfloat>(2 * far * near / (near - far));
    setProjection(times(batch().projection, by));
}

void enable(GLenum capability) {
    switchCapability(capability, true);
}

void disable(GLenum capability) {
    switchCapability(capability, false);
}

void blendFunc(GLenum from, GLenum to) {
    batch().look.blendFrom = from;
    batch().look.blendTo = to;
}

void alphaFunc(GLenum, GLclampf reference) {
    batch().look.alphaReference = reference;
}

void clear(GLbitfield buffers) {
    send();
    glClear(buffers);
}

void viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    send();
    glViewport(x, y, width, height);
}

// An image in the atlas stays drawn as it was set up when it came.
void texParameteri(GLenum target, GLenum name, GLint value) {
    Texture& texture = boundForSetUp();
    switch (name) {
        case GL_TEXTURE_MIN_FILTER:
            texture.minFilter = value;
            break;
        case GL_TEXTURE_MAG_FILTER:
            texture.magFilter = value;
            break;
        case GL_TEXTURE_WRAP_S:
            texture.wrapS = value;
            break;
        case GL_TEXTURE_WRAP_T:
            texture.wrapT = value;
            break;
        default:
            break;
    }
    glTexParameteri(target, name, value);
}

void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const void* pixels) {
    Batch& b = batch();
    Texture& texture = boundForSetUp();
    const bool rgba = internalFormat == GL_RGBA && format == GL_RGBA && type == GL_UNSIGNED_BYTE &&
                      border == 0 && target == GL_TEXTURE_2D;
    if (level == 0 && rgba && putInAtlas(texture, width, height, pixels)) {
        takeBound();
        return;
    }
    if (level > 0 && texture.inAtlas)
        return;  // the atlas draws from the full-size level only
    if (level == 0)
        texture.inAtlas = false;
    bindApplied(b.bound);
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    takeBound();
}

void swapBuffers() {
    send();
    batch().frameStart = true;
}

void hint(GLenum target, GLenum mode) {
    if (target == GL_GENERATE_MIPMAP_HINT)
        ::glHint(target, mode);
}

void shadeModel(GLenum) {}
void polygonMode(GLenum, GLenum) {}

}  // namespace quill::glcompat

using quill::glcompat::lists;

extern "C" {

// The page's tests compare the batched frames with the quads sent one by one.
EMSCRIPTEN_KEEPALIVE void quillDrawQuadsOneByOne(int oneByOne) {
    quill::glcompat::flush();
    quill::glcompat::batchOneByOne(oneByOne != 0);
}

// Where the image of the game's texture `texture` is, for the page's tests
// to read it back: `what` 0 and 1 its corner's x and y in the texture that
// holds it, 2 that texture (the atlas, or its own).
EMSCRIPTEN_KEEPALIVE int quillImagePlace(GLuint texture, int what) {
    const auto* image = quill::glcompat::inAtlas(texture);
    switch (what) {
        case 0:
            return image != nullptr ? image->x : 0;
        case 1:
            return image != nullptr ? image->y : 0;
        default:
            return static_cast<int>(quill::glcompat::sampled(texture));
    }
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
        quill::glcompat::texImage2D(target, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                    texels.data());
        if (w == 1 && h == 1) {
            return 0;
        }
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
}

}  // extern "C"
