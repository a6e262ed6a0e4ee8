// SPDX-License-Identifier: MIT
// Checks that the texture loader's textures are texel for texel what
// gluBuild2DMipmaps made of the same files before (every level, every
// channel): the game's artwork and power-of-two images of every shape down
// to single rows and columns, with random colours and alpha. Run from the
// repository root under X; exits non-zero on any difference.

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "render/gl.h"
#include "render/png_image.h"
#include "render/texture_loader.h"

namespace {

// Every level's texels, level 0 first, as the GL holds them.
std::vector<std::vector<unsigned char>> levelsOf(GLuint texture) {
    std::vector<std::vector<unsigned char>> levels;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0;; ++level) {
        GLint width = 0;
        GLint height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        if (width == 0 || height == 0) {
            return levels;
        }
        std::vector<unsigned char> texels(static_cast<std::size_t>(width) * height * 4 + 8);
        texels[texels.size() - 8] = static_cast<unsigned char>(width);  // the size is compared too
        texels[texels.size() - 7] = static_cast<unsigned char>(width >> 8);
        texels[texels.size() - 6] = static_cast<unsigned char>(height);
        texels[texels.size() - 5] = static_cast<unsigned char>(height >> 8);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        levels.push_back(std::move(texels));
    }
}

// The texture as the game built it before: GLU's mipmaps over the decoded file.
GLuint builtByGlu(const std::string& path) {
    quill::RgbaImage image;
    if (!quill::loadPngFile(path, quill::kMaxImageSide, image)) {
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                      image.pixels.data());
    return texture;
}

bool writeRandomPng(const std::string& path, int width, int height, std::mt19937& random) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (unsigned char& byte : pixels) {
        byte = static_cast<unsigned char>(random() & 0xff);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(64, 64);
    glutCreateWindow("mipmap check");

    std::vector<std::string> paths;
    for (const char* name :
         {"background", "titlescreen", "instructions", "grid", "black_disk", "white_disk",
          "half_disk", "half_white_disk", "half_black_disk", "overlay1", "overlay2"}) {
        paths.push_back(std::string("./images/") + name + ".png");
    }
    std::mt19937 random(20261215);
    const std::string folder = "/tmp/quillmere_mipmap_check_" + std::to_string(getpid());
    const std::string mkdir = "mkdir -p " + folder;
    if (std::system(mkdir.c_str()) != 0) {
        return 2;
    }
    const int shapes[][2] = {{1, 1},     {2, 1},    {1, 2},  {4, 1},   {1, 8},
                             {2, 2},     {8, 2},    {2, 16}, {64, 64}, {128, 32},
                             {512, 512}, {4096, 2}, {3, 5},  {9, 9}};  // the last two go to GLU as
                                                                       // before
    for (const auto& shape : shapes) {
        const std::string path = folder + "/random_" + std::to_string(shape[0]) + "x" +
                                 std::to_string(shape[1]) + ".png";
        if (!writeRandomPng(path, shape[0], shape[1], random)) {
            return 2;
        }
        paths.push_back(path);
    }

    int differing = 0;
    for (const std::string& path : paths) {
        const GLuint loaded = quill::loadTexture(path.c_str());
        const GLuint reference = builtByGlu(path);
        const auto got = levelsOf(loaded);
        const auto expected = levelsOf(reference);
        const bool same = loaded != 0 && got == expected;
        std::printf("  %-48s %2zu levels  %s\n", path.c_str(), got.size(),
                    same ? "same" : "DIFFERENT");
        differing += same ? 0 : 1;
        glDeleteTextures(1, &loaded);
        glDeleteTextures(1, &reference);
    }
    const std::string cleanUp = "rm -rf " + folder;
    std::system(cleanUp.c_str());
    std::printf("mipmap check: %zu textures, %d different\n", paths.size(), differing);
    return differing == 0 ? 0 : 1;
}
