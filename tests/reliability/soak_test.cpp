// SPDX-License-Identifier: MIT
// A soak: twenty thousand frames of the game scene with drags under way, in
// a real window, watching resident memory and GL errors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "app/callbacks.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "input/pointer_state.h"
#include "render/gl.h"
#include "support/fresh_game.h"
#include "support/gl_window.h"

namespace quill {
namespace {

long residentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

TEST(Soak, TwentyThousandFramesHoldTheirMemoryAndRaiseNoGlError) {
    testing::loadFixtureArt(testing::FixtureArt{});
    std::mt19937 rng(7);
    testing::startFreshGame(WhiteTurn);
    constexpr int kFrames = 20000;
    constexpr int kWarmUp = 2000;
    long afterWarmUp = 0;
    ::testing::internal::CaptureStdout();
    for (int frame = 0; frame < kFrames; ++frame) {
        // A drag every 40 frames, the pointer moving every frame.
        const int phaseInDrag = frame % 40;
        std::uniform_int_distribution<int> pixel(-20, 531);
        if (phaseInDrag == 0) {
            onPassiveMotion(pixel(rng), pixel(rng));
            onMouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0);
        } else if (phaseInDrag == 39) {
            onMouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0);
        } else {
            onMouseMotion(pixel(rng), pixel(rng));
        }
        if (gamePhase == WhiteWon || gamePhase == BlackWon) {
            board = Board();
            gamePhase = WhiteTurn;
        }
        displayFrame();
        const GLenum error = glGetError();
        ASSERT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frame;
        if (frame == kWarmUp) {
            afterWarmUp = residentBytes();
        }
    }
    ::testing::internal::GetCapturedStdout();
    const long atEnd = residentBytes();
    std::printf("resident memory: %ld KiB after warm-up, %ld KiB after %d frames\n",
                afterWarmUp / 1024, atEnd / 1024, kFrames);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in quarantine, so resident
    // memory grows by design there; leaks are its own check at exit.
    (void)atEnd;
#else
    EXPECT_LT(atEnd - afterWarmUp, 1024 * 1024);
#endif
    testing::startFreshGame();
}

}  // namespace
}  // namespace quill
