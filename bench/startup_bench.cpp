// SPDX-License-Identifier: MIT
// Start-up: the time from exec to the first frame on the screen, for the real
// game and for a bare freeglut window, run in turns so that both see the same
// machine load. A preloaded probe stamps the first swap (the game is not
// changed); the audio goes to SDL's dummy driver. Also the peak resident
// memory of each program, from wait4. Run from the repository root under X.
//
//   startup_bench [runs] [another-build-of-quillmere]
//
// The optional second program (say, a build of an earlier commit) is timed in
// the same turns, for before-and-after figures from one run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Run {
    bool complete = false;
    double toLoaded = 0;    // ms from exec to the libraries loaded
    double toWindow = 0;    // ms from exec to the window created
    double toMainLoop = 0;  // ms from exec to the main loop (the game's set-up done)
    double toFrame = 0;     // ms from exec to the first frame swapped
    long maxRssKb = 0;
    long stdoutBytes = 0;
};

Run runOnce(const char* binary, int frames, const std::string& scratch) {
    const std::string stamps = scratch + "/stamps";
    const std::string output = scratch + "/stdout";
    unlink(stamps.c_str());

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back(std::string("LD_PRELOAD=") + FIRST_FRAME_PROBE);
    env.push_back("FIRST_FRAME_PROBE_OUT=" + stamps);
    env.push_back("FIRST_FRAME_PROBE_FRAMES=" + std::to_string(frames));
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(binary), nullptr};
    Run run;
    pid_t pid = 0;
    const long long start = nowNs();
    const int failed = posix_spawn(&pid, binary, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", binary);
        return run;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.maxRssKb = usage.ru_maxrss;

    std::map<std::string, long long> at;
    std::ifstream in(stamps);
    std::string event;
    long long ns = 0;
    while (in >> event >> ns) {
        at[event] = ns;
    }
    struct stat info {};
    run.stdoutBytes = stat(output.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
    run.complete = WIFEXITED(status) && WEXITSTATUS(status) == 0 && at.count("loaded") &&
                   at.count("window") && at.count("mainloop") && at.count("frame");
    if (run.complete) {
        run.toLoaded = (at["loaded"] - start) / 1e6;
        run.toWindow = (at["window"] - start) / 1e6;
        run.toMainLoop = (at["mainloop"] - start) / 1e6;
        run.toFrame = (at["frame"] - start) / 1e6;
    }
    return run;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Series {
    const char* name;
    const char* binary;
    int frames;
    std::vector<Run> runs;

    double med(double Run::*field) const {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(run.*field);
        }
        return median(values);
    }
    double medRssMb() const {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(run.maxRssKb / 1024.0);
        }
        return median(values);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (access("images/background.png", R_OK) != 0) {
        std::fprintf(stderr, "startup_bench: run it from the repository root\n");
        return 2;
    }
    char scratchTemplate[] = "/tmp/quillmere_startup_XXXXXX";
    const char* scratch = mkdtemp(scratchTemplate);
    if (scratch == nullptr) {
        return 2;
    }
    // The game runs 60 frames of its title screen so that its peak memory is that of play.
    Series bare{"bare freeglut window", BARE_WINDOW_BINARY, 1, {}};
    Series game{"quillmere", QUILLMERE_BINARY, 60, {}};
    Series other{"quillmere (other build)", argc > 2 ? argv[2] : nullptr, 60, {}};
    std::vector<Series*> all = {&bare, &game};
    if (other.binary != nullptr) {
        all.push_back(&other);
    }
    // Two runs each to warm the file cache and the GL's shader cache; not counted.
    for (int i = 0; i < 2; ++i) {
        for (Series* series : all) {
            runOnce(series->binary, series->frames, scratch);
        }
    }
    long printed = 0;
    for (int i = 0; i < runs; ++i) {
        std::vector<Series*> order = all;
        std::rotate(order.begin(), order.begin() + i % order.size(), order.end());
        for (Series* series : order) {
            Run run = runOnce(series->binary, series->frames, scratch);
            if (!run.complete) {
                std::fprintf(stderr, "startup_bench: a run of %s did not complete\n", series->name);
                return 1;
            }
            printed += series == &game ? run.stdoutBytes : 0;
            series->runs.push_back(run);
        }
    }
    std::printf(
        "Start-up, exec to first frame on screen (median of %d runs each, SDL_AUDIODRIVER=dummy)\n",
        runs);
    std::printf("  %-24s %9s %9s %9s %9s %12s\n", "program", "libs ms", "window ms", "set-up ms",
                "frame ms", "peak RSS MB");
    for (const Series* series : all) {
        std::printf("  %-24s %9.1f %9.1f %9.1f %9.1f %12.1f\n", series->name,
                    series->med(&Run::toLoaded), series->med(&Run::toWindow),
                    series->med(&Run::toMainLoop), series->med(&Run::toFrame), series->medRssMb());
    }
    const double ratio = game.med(&Run::toFrame) / bare.med(&Run::toFrame);
    std::printf("  start-up ratio, game to bare window: %.2f (target at most 1.50)\n", ratio);
    if (other.binary != nullptr) {
        std::printf("  start-up ratio, other build to bare window: %.2f\n",
                    other.med(&Run::toFrame) / bare.med(&Run::toFrame));
    }
    std::printf("  bytes the game printed on standard output: %ld\n", printed);
    std::remove((std::string(scratch) + "/stamps").c_str());
    std::remove((std::string(scratch) + "/stdout").c_str());
    rmdir(scratch);
    return 0;
}
