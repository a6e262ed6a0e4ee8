#include "render/texture_loader.h"

#include <algorithm>

#include "render/gl.h"
#include "render/png_image.h"

namespace quill {

unsigned int loadTexture(const char* path) {
    GLint glMaxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMaxSide);
    RgbaImage image;
    if (!loadPngFile(path, std::min<int>(glMaxSide, kMaxImageSide), image)) {
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image.width, image.height, GL_RGBA,
                      GL_UNSIGNED_BYTE, image.pixels.data());
    return texture;
}

}  // namespace quill
