// SPDX-License-Identifier: MIT
// The frame benchmark: the game's real frame pass (displayFrame) with the
// real artwork, in a real 512x512 GLUT window, timed per screen against a
// bare frame that only clears and swaps and, for the game scene, against a
// reference frame that draws the same layers with as few GL calls as
// possible. Every frame ends in glFinish, so the software renderer's work is
// inside the time. Screens run in turns, a batch of frames each, and each
// figure is the median over the batches, so that load from other programs
// falls on all of them alike. Run from the repository root under X.
//
//   frame_bench [--batches N] [--frames N] [--only SCREEN] [--dump DIR]
//
// --only times one screen alone (floor, title, instructions, opening, crowded,
// reference_opening, reference_crowded), for a profiler; --dump writes each
// screen's picture to DIR/SCREEN.ppm for comparisons.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/window.h"
#include "game/board.h"
#include "game/drag_selection.h"
#include "game/game_phase.h"
#include "game/geometry.h"
#include "gl_counters.h"
#include "reference_frame.h"
#include "render/gl.h"
#include "render/screen_panels.h"

namespace {

using namespace quill;

bench::ReferenceFrame reference;

void bareFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

void openingBoard() {
    board = Board();
    dragSelection = DragSelection();
    gamePhase = WhiteTurn;
}

// Every cell holds a piece, and a two-sided pull is being dragged: anchor
// (4, 4), hover (2, 3), mirror (6, 5), so the preview draws all it can.
void crowdedBoardWithDrag() {
    for (int slot = 0; slot < kCellCount; ++slot) {
        board.setKindAt({slot % kBoardSize, slot / kBoardSize},
                        static_cast<PieceKind>(1 + slot % 5));
    }
    gamePhase = WhiteTurn;
    dragSelection = DragSelection();
    const WorldPoint anchor = cellCentre(4, 4);
    const WorldPoint hover = cellCentre(2, 3);
    dragSelection.updateHover(anchor.x, anchor.y);
    dragSelection.beginDrag();
    dragSelection.updateHover(hover.x + 1.5f, hover.y - 1.0f);
}

struct Screen {
    const char* name;
    const char* file;
    void (*prepare)();
    void (*draw)();
    std::vector<double> msPerFrame;
    std::vector<double> cpuMsPerFrame;  // all the process's threads, the renderer's included
    bench::CallCounts worstPerBatch;
};

std::vector<Screen> screens() {
    return {
        {"bare frame (floor)", "floor", [] {}, bareFrame, {}, {}, {}},
        {"title panel", "title", [] { gamePhase = Title; }, displayFrame, {}, {}, {}},
        {"instructions panel",
         "instructions",
         [] { gamePhase = Instructions; },
         displayFrame,
         {},
         {},
         {}},
        {"opening board", "opening", openingBoard, displayFrame, {}, {}, {}},
        {"crowded board + drag", "crowded", crowdedBoardWithDrag, displayFrame, {}, {}, {}},
        {"reference, opening",
         "reference_opening",
         [] {
             openingBoard();
             reference.captureScene();
         },
         [] { reference.draw(); },
         {},
         {},
         {}},
        {"reference, crowded",
         "reference_crowded",
         [] {
             crowdedBoardWithDrag();
             reference.captureScene();
         },
         [] { reference.draw(); },
         {},
         {},
         {}},
    };
}

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The picture of the frame just swapped, as a binary PPM, top row first.
// Mesa's software renderer copies the back buffer to the window and leaves it
// as it was, so it still holds the frame.
void dumpFrame(const std::string& path) {
    std::vector<unsigned char> rgb(kWindowSize * kWindowSize * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWindowSize, kWindowSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "frame_bench: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", kWindowSize, kWindowSize);
    for (int row = kWindowSize - 1; row >= 0; --row) {
        std::fwrite(rgb.data() + static_cast<std::size_t>(row) * kWindowSize * 3, 1,
                    kWindowSize * 3, file);
    }
    std::fclose(file);
}

void pumpEvents() {
    for (int i = 0; i < 5; ++i) {
        glutMainLoopEvent();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int batches = 15;
    int frames = 30;
    const char* dumpFolder = nullptr;
    const char* only = nullptr;
    // The game's window and start-up, without the music.
    openWindowForDrawing(argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--batches") == 0) {
            batches = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            frames = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--only") == 0) {
            only = argv[i + 1];
        } else if (std::strcmp(argv[i], "--dump") == 0) {
            dumpFolder = argv[i + 1];
        }
    }

    if (!reference.build() || screenPanels().backgroundList < 0) {
        std::fprintf(stderr, "frame_bench: run it from the repository root (./images is needed)\n");
        return 2;
    }
    std::printf("GL_RENDERER: %s\nGL_VERSION:  %s\n", glGetString(GL_RENDERER),
                glGetString(GL_VERSION));

    std::vector<Screen> all = screens();
    if (dumpFolder != nullptr) {
        for (Screen& screen : all) {
            screen.prepare();
            screen.draw();
            glFinish();
            dumpFrame(std::string(dumpFolder) + "/" + screen.file + ".ppm");
        }
    }
    if (only != nullptr) {
        for (Screen& screen : all) {
            if (std::strcmp(screen.file, only) == 0) {
                screen.prepare();
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < batches * frames; ++i) {
                    screen.draw();
                    glFinish();
                }
                const auto end = std::chrono::steady_clock::now();
                std::printf("%s: %.3f ms a frame over %d frames\n", screen.name,
                            std::chrono::duration<double, std::milli>(end - start).count() /
                                (batches * frames),
                            batches * frames);
                return 0;
            }
        }
        std::fprintf(stderr, "frame_bench: no screen called %s\n", only);
        return 2;
    }
    // Two untimed rounds in the same turns as the timed ones: the first frames
    // of each screen after each other screen compile the renderer's shaders.
    for (int round = 0; round < 2 * static_cast<int>(all.size()); ++round) {
        for (std::size_t k = 0; k < all.size(); ++k) {
            Screen& screen = all[(k + round) % all.size()];
            screen.prepare();
            for (int i = 0; i < 3; ++i) {
                screen.draw();
            }
            glFinish();
        }
    }
    pumpEvents();

    using Clock = std::chrono::steady_clock;
    for (int batch = 0; batch < batches; ++batch) {
        for (std::size_t k = 0; k < all.size(); ++k) {
            Screen& screen = all[(k + batch) % all.size()];  // a different order each batch
            screen.prepare();
            glFinish();
            const bench::CallCounts before = bench::callCounts();
            const double cpuStart = processCpuMs();
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < frames; ++i) {
                screen.draw();
                glFinish();
            }
            const Clock::time_point end = Clock::now();
            const double cpuEnd = processCpuMs();
            const bench::CallCounts made = bench::callCounts() - before;
            screen.cpuMsPerFrame.push_back((cpuEnd - cpuStart) / frames);
            screen.msPerFrame.push_back(
                std::chrono::duration<double, std::milli>(end - start).count() / frames);
            screen.worstPerBatch.allocations =
                std::max(screen.worstPerBatch.allocations, made.allocations);
            screen.worstPerBatch.stateQueries =
                std::max(screen.worstPerBatch.stateQueries, made.stateQueries);
            screen.worstPerBatch.loads = std::max(screen.worstPerBatch.loads, made.loads);
        }
        pumpEvents();
    }

    const double floor = median(all[0].msPerFrame);
    std::printf(
        "\nFrame time in ms, median of %d batches of %d frames (glFinish after every frame)\n",
        batches, frames);
    std::printf("  %-22s %7s %7s %7s %8s %8s   %s\n", "screen", "median", "min", "max", "x floor",
                "CPU ms", "in a batch: new / GL queries / GL loads");
    for (const Screen& screen : all) {
        const double ms = median(screen.msPerFrame);
        std::printf("  %-22s %7.3f %7.3f %7.3f %8.2f %8.3f   %ld / %ld / %ld\n", screen.name, ms,
                    *std::min_element(screen.msPerFrame.begin(), screen.msPerFrame.end()),
                    *std::max_element(screen.msPerFrame.begin(), screen.msPerFrame.end()),
                    ms / floor, median(screen.cpuMsPerFrame), screen.worstPerBatch.allocations,
                    screen.worstPerBatch.stateQueries, screen.worstPerBatch.loads);
    }
    // The rate ratio, reference time over game time: of the medians, and the
    // median of the ratios taken batch by batch, where both ran close together.
    std::printf(
        "\nGame scene's frame rate as a share of the reference frame's (target at least 0.95)\n");
    std::printf("  %-22s %10s %10s %10s\n", "", "medians", "by batch", "CPU time");
    const std::pair<int, int> pairs[] = {{3, 5}, {4, 6}};
    for (const auto& [game, ref] : pairs) {
        std::vector<double> byBatch;
        for (int b = 0; b < batches; ++b) {
            byBatch.push_back(all[ref].msPerFrame[b] / all[game].msPerFrame[b]);
        }
        std::printf("  %-22s %10.3f %10.3f %10.3f\n", all[game].name,
                    median(all[ref].msPerFrame) / median(all[game].msPerFrame), median(byBatch),
                    median(all[ref].cpuMsPerFrame) / median(all[game].cpuMsPerFrame));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nPeak resident memory of frame_bench: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
