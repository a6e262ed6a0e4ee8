// SPDX-License-Identifier: MIT
// The real quillmere-server asked for help, its version, or given a bad
// option, or a --web folder with no page, as GNU programs answer: each row
// gives the arguments, the exit status and what it prints where. None of
// them starts a node.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server_node.h"

namespace quill::online::testing {
namespace {

struct Printed {
    int status = -1;  // the exit status; -1 when the program did not end by itself
    std::string out;
    std::string err;
};

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the server in `folder` with `args`, its standard output to `out` (a
// file in the folder when empty), and waits for it: no longer than kPatience.
Printed run(const std::filesystem::path& folder, std::vector<std::string> args,
            const std::string& out = "") {
    const std::string outPath = out.empty() ? (folder / "out").string() : out;
    const std::string errPath = (folder / "err").string();
    std::vector<std::string> words{QUILLMERE_SERVER};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Printed printed;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return printed;
    }
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the server did not end by itself";
            return printed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    printed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    printed.out = out.empty() ? contentsOf(outPath) : "";
    printed.err = contentsOf(errPath);
    return printed;
}

struct Row {
    std::vector<std::string> args;
    std::string stdoutTo;  // empty: a file the row reads back
    int status;
    std::string out;  // a pattern for the whole of standard output
    std::string err;  // and of standard error
};

const std::string kUsage =
    "Usage: quillmere-server \\[OPTION\\]\\.\\.\\.\n[\\s\\S]*\n"
    "  --listen=ADDR:PORT +where to listen \\(0\\.0\\.0\\.0:27316 by default[\\s\\S]*"
    "  --version +print the version and exit\n";
const std::string kVersion =
    "quillmere-server \\(Quillmere\\) [0-9]+\\.[0-9]+\\.[0-9]+\n"
    "Copyright \\(C\\) 2026 The Quillmere developers\n"
    "License MIT: <https://opensource\\.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it\\.\n"
    "There is NO WARRANTY, to the extent permitted by law\\.\n";
const std::string kTryHelp = "\nTry 'quillmere-server --help' for more information\\.\n";

TEST(ServerCommandLine, AnswersAsGnuProgramsDo) {
    const Row rows[] = {
        {{"--help"}, "", 0, kUsage, ""},
        {{"-h"}, "", 0, kUsage, ""},
        {{"--grace=5", "--help"}, "", 0, kUsage, ""},
        {{"--version"}, "", 0, kVersion, ""},
        {{"--bogus"}, "", 2, "", "quillmere-server: unknown option '--bogus'" + kTryHelp},
        {{"--grace=0"},
         "",
         2,
         "",
         "quillmere-server: option '--grace' does not take '0'" + kTryHelp},
        {{"--help=all"}, "", 2, "", "quillmere-server: option '--help' takes no value" + kTryHelp},
        {{"--web="}, "", 2, "", "quillmere-server: option '--web' does not take ''" + kTryHelp},
        {{"--web=missing"}, "", 1, "", "quillmere-server: --web: no such folder: missing\n"},
        {{"--web=."}, "", 1, "", "quillmere-server: --web: \\. holds no index\\.html\n"},
        {{"--help"},
         "/dev/full",
         1,
         "",
         "quillmere-server: write error: No space left on device\n"},
        {{"--version"},
         "/dev/full",
         1,
         "",
         "quillmere-server: write error: No space left on device\n"},
    };
    for (const Row& row : rows) {
        TempFolder folder;
        const Printed printed = run(folder.path(), row.args, row.stdoutTo);
        const std::string shown = row.args[0] + (row.args.size() > 1 ? " ..." : "") +
                                  (row.stdoutTo.empty() ? "" : " > " + row.stdoutTo);
        EXPECT_EQ(printed.status, row.status) << shown << "\n" << printed.err;
        EXPECT_TRUE(std::regex_match(printed.out, std::regex(row.out))) << shown << "\n"
                                                                        << printed.out;
        EXPECT_TRUE(std::regex_match(printed.err, std::regex(row.err))) << shown << "\n"
                                                                        << printed.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "quillmere-server.db"))
            << shown << ": no node started";
    }
}

// A node told to stop the moment it says it listens (a service manager
// restarting it at once, say) still stops as it should: status 0, and
// "stopped" logged, however early the signal comes after that line.
TEST(ServerStop, ANodeStoppedAsSoonAsItListensStopsCleanly) {
    constexpr int kRuns = 12;
    for (int run = 0; run < kRuns; ++run) {
        TempFolder folder;
        const std::filesystem::path log = folder.path() / "node.log";
        ServerNode node(folder.path(), {}, 0, log);
        const int status = node.kill(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << ": status " << status
            << (WIFSIGNALED(status) ? ", killed by signal " + std::to_string(WTERMSIG(status))
                                    : "");
        EXPECT_NE(contentsOf(log).find("stopped"), std::string::npos) << "run " << run << ":\n"
                                                                      << contentsOf(log);
    }
}

}  // namespace
}  // namespace quill::online::testing
