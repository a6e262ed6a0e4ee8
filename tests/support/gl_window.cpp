// SPDX-License-Identifier: MIT
#include "support/gl_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/callbacks.h"
#include "app/window.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "render/gl.h"
#include "render/screen_panels.h"

namespace quill::testing {

void loadFixtureArt(const FixtureArt& art, const char* skipFile) {
    static int folderCount = 0;
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) /
        ("quillmere_art_" + std::to_string(getpid()) + "_" + std::to_string(folderCount++));
    std::filesystem::create_directories(folder / "images");
    for (const auto& [file, colour] : art.solid) {
        if (skipFile != nullptr && file == skipFile) {
            continue;
        }
        // Full-board images at the window's size and sprites larger than they are
        // drawn, so that edge filtering stays within a pixel of the edges.
        const bool boardSized = file == "grid.png" || file == "background.png" ||
                                file == "titlescreen.png" || file == "instructions.png";
        const int side = boardSized ? kWindowSize : 64;
        const bool stripedGrid = file == "grid.png" && art.gridCoversLeftHalf;
        writeFile((folder / "images" / file).string(),
                  encodeRgba(side, side, [&, c = colour](int x, int) {
                      return stripedGrid && x < side / 2 ? kGridGreen : c;
                  }));
    }
    std::filesystem::current_path(folder);
    // Start-up's own loading, into fresh panels; the phase a test set stays.
    const GamePhase phase = gamePhase;
    screenPanels() = ScreenPanels{};
    initOnce();
    gamePhase = phase;
}

Rgba pixelAt(int x, int y) {
    glFinish();
    unsigned char p[4] = {};
    glReadPixels(x, kWindowSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], 255};  // the window has no alpha worth reading
}

Rgba cellPixel(int col, int row, int dx, int dy) {
    const double cell = kWindowSize / 9.0;
    return pixelAt(static_cast<int>((col + 0.5) * cell) + dx,
                   static_cast<int>((row + 0.5) * cell) + dy);
}

bool closeTo(const Rgba& a, const Rgba& e) {
    return within(a, e, 6);
}

bool within(const Rgba& a, const Rgba& e, int tolerance) {
    return std::abs(a.r - e.r) <= tolerance && std::abs(a.g - e.g) <= tolerance &&
           std::abs(a.b - e.b) <= tolerance;
}

}  // namespace quill::testing

// Opens the window once for the whole run, as the game does, then runs the tests.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quill::openWindowForDrawing(argc, argv);
    return RUN_ALL_TESTS();
}
