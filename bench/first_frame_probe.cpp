// SPDX-License-Identifier: MIT
// Preloaded into a program under test (LD_PRELOAD) by startup_bench: stamps,
// on the monotonic clock, when the libraries are loaded, when the window has
// been created, when the main loop is entered and when the first frame has
// been swapped to the screen, writing them to $FIRST_FRAME_PROBE_OUT. After
// $FIRST_FRAME_PROBE_FRAMES frames (default 1) it ends the program. The
// program itself is not changed and its standard output is left alone.

#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long framesLeft = 1;
bool firstFrameStamped = false;

void stamp(const char* event) {
    const char* path = std::getenv("FIRST_FRAME_PROBE_OUT");
    if (path == nullptr) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "%s %lld\n", event,
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        if (write(fd, line, static_cast<size_t>(length)) != length) {
            // Nothing to do: the benchmark reports the run as incomplete.
        }
        close(fd);
    }
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void onLoad() {
    if (const char* frames = std::getenv("FIRST_FRAME_PROBE_FRAMES")) {
        framesLeft = std::atol(frames);
    }
    stamp("loaded");
}

}  // namespace

extern "C" {

int glutCreateWindow(const char* title) {
    static auto real = next<int (*)(const char*)>("glutCreateWindow");
    const int window = real(title);
    stamp("window");
    return window;
}

void glutMainLoop() {
    static auto real = next<void (*)()>("glutMainLoop");
    stamp("mainloop");
    real();
}

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static auto real = next<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    real(display, drawable);
    if (!firstFrameStamped) {
        firstFrameStamped = true;
        stamp("frame");
    }
    if (--framesLeft <= 0) {
        stamp("exit");
        _exit(0);
    }
}

}  // extern "C"
