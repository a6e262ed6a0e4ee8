// Quillmere: opens the one window, registers the callbacks and runs the game.

#include <iostream>
#include <memory>
#include <string>

#include "app/callbacks.h"
#include "app/computer_player.h"
#include "app/network_player.h"
#include "app/other_side.h"
#include "app/options.h"
#include "game/geometry.h"
#include "input/pointer_state.h"
#include "render/gl.h"

int main(int argc, char** argv) {
    using namespace quill;
    // The options come first, so --help and --version work without a display.
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.action != CommandLineAction::Run) {
        return answerCommandLine(commandLine, std::cout, std::cerr);
    }
    const Options& options = commandLine.options;
    withMusic = options.music;
    // A network game that cannot start ends here, before any window opens.
    std::unique_ptr<NetworkPlayer> network;
    std::string why;
    if (options.network == Options::Network::Host) {
        network = NetworkPlayer::host(options.port, options.hostSide, std::cerr, &why);
    } else if (options.network == Options::Network::Join) {
        network = NetworkPlayer::join(options.joinHost, options.port, std::cerr, &why);
    }
    if (options.network != Options::Network::None && !network) {
        std::cerr << "quillmere: " << why << std::endl;
        return 1;
    }
    // GLUT sees only the program name: every argument is the game's own.
    int glutArgc = argc > 0 ? 1 : 0;
    glutInit(&glutArgc, argv);
    // Closing the window returns from the main loop, so the program ends normally.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
    glutInitWindowSize(kWindowSize, kWindowSize);
    glutCreateWindow("Quillmere");
    glutPositionWindow(100, 100);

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
    if (options.computer) {
        startComputerPlayer(*options.computer, options.level);
    }
    if (network) {
        startNetworkPlayer(std::move(network));
    }
    glutMainLoop();
    setOtherSide(nullptr);
    return 0;
}
