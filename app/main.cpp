// SPDX-License-Identifier: MIT
// Quillmere: opens the one window, registers the callbacks and runs the game.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "app/callbacks.h"
#include "app/engine_mode.h"
#include "app/options.h"
#include "app/recording.h"
#include "app/start_folder.h"
#include "app/window.h"
#include "game/record.h"
#include "input/pointer_state.h"
#include "players/computer_player.h"
#include "players/network_player.h"
#include "players/online_player.h"
#include "players/other_side.h"
#include "players/replay_player.h"
#include "players/seat_file_shell.h"
#include "players/watch_player.h"
#include "render/gl.h"

int main(int argc, char** argv) {
    using namespace quill;
    // The options come first, so --help and --version work without a display.
    const CommandLine<Options> commandLine = parseCommandLine(argc, argv);
    if (commandLine.action != CommandLineAction::Run) {
        return answerCommandLine(commandLine, std::cout, std::cerr);
    }
    const Options& options = commandLine.options;
    if (std::holds_alternative<EngineProtocol>(options.mode)) {
        return runEngineMode(options.level);
    }
    const auto* local = std::get_if<LocalGame>(&options.mode);
    const auto* replayGame = std::get_if<ReplayGame>(&options.mode);
    const auto* hostGame = std::get_if<HostGame>(&options.mode);
    const auto* joinGame = std::get_if<JoinGame>(&options.mode);
    const auto* onlineGame = std::get_if<OnlineGame>(&options.mode);
    const std::string replayPath = replayGame != nullptr ? replayGame->path : "";
    // Whatever can fail here is tried before a network game starts, so that a
    // joiner never takes a seat it cannot keep: the files named on the command
    // line, then the display (without one the toolkit ends the program with
    // its own line).
    const auto isRelative = [](const std::string& path) { return !path.empty() && path[0] != '/'; };
    bool recording = true;
    GameRecord replay;
    std::string caFile = onlineGame != nullptr ? onlineGame->caFile : "";
    std::string why;
    if (!openInStartFolder(
            isRelative(options.recordPath) || isRelative(replayPath) || isRelative(caFile),
            [&] {
                // The online game reads its CA file again on every reconnection.
                if (isRelative(caFile)) {
                    caFile = std::filesystem::absolute(caFile).string();
                }
                recording = options.recordPath.empty() || startRecording(options.recordPath);
                if (!replayPath.empty()) {
                    replay = readRecordFile(replayPath);
                }
            },
            &why)) {
        std::cerr << "quillmere: " << why << std::endl;
        return 1;
    }
    if (!recording) {
        return 1;
    }
    withMusic = options.music;
    // GLUT sees only the program name: every argument is the game's own.
    int glutArgc = argc > 0 ? 1 : 0;
    startToolkit(glutArgc, argv);
    // A network game that cannot start ends here, before the window opens.
    // Should the window still fail after the handshake, the link says
    // goodbye as the program exits.
    std::unique_ptr<NetworkPlayer> network;
    if (hostGame != nullptr) {
        network =
            NetworkPlayer::host(hostGame->port, options.side.value_or(WhiteTurn), std::cerr, &why);
    } else if (joinGame != nullptr) {
        network = NetworkPlayer::join(joinGame->host, joinGame->port, std::cerr, &why);
    }
    if ((hostGame != nullptr || joinGame != nullptr) && !network) {
        std::cerr << "quillmere: " << why << std::endl;
        return 1;
    }
    // An online game that cannot start ends here too, before the window opens.
    std::unique_ptr<OnlinePlayer> online;
    std::unique_ptr<WatchPlayer> watcher;
    if (onlineGame != nullptr) {
        OnlineRequest request = requestFor(*onlineGame, options.side);
        request.caFile = caFile;  // resolved against the start folder
        if (request.way == OnlineRequest::Way::Watch) {
            watcher = WatchPlayer::open(request, seatFileShell(request), std::cerr, &why);
        } else {
            online = OnlinePlayer::open(request, seatFileShell(request), std::cerr, &why);
        }
        if (!online && !watcher) {
            std::cerr << "quillmere: " << why << std::endl;
            return 1;
        }
    }
    createGameWindow();

    glutReshapeFunc(onReshape);
    glutDisplayFunc(onDisplay);
    glutIdleFunc(onIdle);
    glutMotionFunc(onMouseMotionBesideOtherSide);
    glutPassiveMotionFunc(onPassiveMotionBesideOtherSide);
    glutMouseFunc(onMouseButton);
    glutKeyboardFunc(onKey);
    glutKeyboardUpFunc(ignoreKeyEvent);
    glutSpecialFunc(ignoreSpecialKeyEvent);
    glutSpecialUpFunc(ignoreSpecialKeyEvent);
    glutIgnoreKeyRepeat(1);
    glutCloseFunc(onClose);

    initOnce();
    if (local != nullptr && local->computer) {
        startComputerPlayer(*local->computer, options.level);
    } else if (replayGame != nullptr) {
        startReplay(replayPath, std::move(replay));
    }
    if (network) {
        startNetworkPlayer(std::move(network));
    }
    if (online) {
        startOnlinePlayer(std::move(online));
    }
    if (watcher) {
        startWatchPlayer(std::move(watcher));
    }
    glutMainLoop();
    setOtherSide(nullptr);
    return 0;
}
