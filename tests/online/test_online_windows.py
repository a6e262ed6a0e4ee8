# SPDX-License-Identifier: MIT
"""Two real games through a real quillmere-server started by the test, each
game in an X server of its own: a game by invite code played to a win with
real drags on both sides, pairing by seek, the server killed and started
again mid-game, a game killed and started again with the same command,
wss:// through haproxy with a test CA, and the failures that must be quick."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import (ARGS, Game, XServer, changed_pixels, mean_difference,  # noqa: E402
                         run_tests, xdotool)

# A whole game: White pulls in the middle of the board and never defends;
# Black pulls its way onto White's home row.
# (side, anchor, hover, the line both consoles print); cells are (column, row).
GAME = [
    ("white", (4, 4), (4, 5), "Black's Turn"),
    ("black", (0, 8), (0, 0), "White's Turn"),
    ("white", (4, 4), (5, 4), "Black's Turn"),
    ("black", (2, 8), (0, 0), "White's Turn"),
    ("white", (3, 4), (3, 5), "Black's Turn"),
    ("black", (1, 8), (0, 8), "BLACK WINS!"),
]

# Generous: only stops a hung test.
PATIENCE = 30
# The clocks' labels in a window, in pixels from the top left: Black's on the
# line below its home row, White's on the line above its own.
BLACK_CLOCK = (218, 52, 294, 72)
WHITE_CLOCK = (218, 440, 294, 460)


def crop(rgb, box, width=512):
    """The raw RGB bytes of a box of a 512-pixel-wide frame."""
    x0, y0, x1, y1 = box
    return b"".join(rgb[(y * width + x0) * 3:(y * width + x1) * 3] for y in range(y0, y1))


def mean_brightness(rgb):
    return sum(rgb) / len(rgb)


def wait_for(condition, timeout=PATIENCE, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


class Server:
    """A quillmere-server node on the loopback, its games in an SQLite file."""

    def __init__(self, database, port=0, grace=60, options=()):
        self.database = database
        self.process = subprocess.Popen(
            [ARGS.server, "--listen=127.0.0.1:%d" % port, "--database=" + database,
             "--grace=%d" % grace, *options],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.process.kill()
            raise RuntimeError("quillmere-server did not start: %r" % line)
        self.port = int(match.group(1))
        self.url = "ws://127.0.0.1:%d" % self.port

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.process.stdout.close()


def run_quillmere(*args, env=None, timeout=20):
    """A game that must fail before opening its window: (status, stdout, stderr,
    seconds). It has a display, since a game tries its display before it connects."""
    x = XServer()
    try:
        started = time.monotonic()
        done = subprocess.run([os.path.abspath(ARGS.binary), "--no-music", *args], cwd=ARGS.root,
                              capture_output=True, text=True, timeout=timeout,
                              env=dict(os.environ, DISPLAY=x.display, **(env or {})))
        return done.returncode, done.stdout, done.stderr, time.monotonic() - started
    finally:
        x.stop()


class OnlineTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.server = self.start_server()
        self.games = {}
        self.displays = {}

    def start_server(self, port=0, grace=60):
        server = Server(os.path.join(self.folder, "games.db"), port, grace)
        self.addCleanup(server.kill)
        return server

    def state_home(self, name):
        folder = os.path.join(self.folder, "state-" + name)
        os.makedirs(folder, exist_ok=True)
        return folder

    def seat_files(self, name):
        seats = os.path.join(self.state_home(name), "quillmere")
        return [os.path.join(seats, f) for f in os.listdir(seats)] if os.path.isdir(seats) else []

    def start(self, name, *args):
        """A game named `name` (its own display and state folder, kept across restarts)."""
        if name not in self.displays:
            x = XServer()
            self.addCleanup(x.stop)
            self.displays[name] = x.display
        game = Game(ARGS.binary, ARGS.root, args=["--no-music", *args],
                    env={"XDG_STATE_HOME": self.state_home(name)}, display=self.displays[name])
        self.addCleanup(game.kill)
        self.games[name] = game
        return game

    def invite_command(self, game):
        """The command the invite's creator printed for the other player."""
        self.assertTrue(wait_for(lambda: "--code=" in game.stderr_text), game.stderr_text)
        line = [l for l in game.stderr_text.splitlines() if l.startswith("quillmere --online=")]
        self.assertEqual(len(line), 1, game.stderr_text)
        return line[0].split()[1:]

    def invite_game(self, *extra):
        """White creates a game by invite, Black joins it with the printed command."""
        white = self.start("white", "--online=" + self.server.url, "--invite", "--side=white",
                           *extra)
        command = self.invite_command(white)
        self.assertEqual(command[0], "--online=" + self.server.url)
        black = self.start("black", *command, *extra)
        return white, black

    def into_play(self, *games):
        for game in games:
            game.enter_play()

    def both_print(self, line):
        for name, game in self.games.items():
            self.assertEqual(game.expect_line(timeout=PATIENCE), line,
                             "%s: %s\n%s" % (name, game.seen, game.stderr_text))

    def play(self, steps):
        for side, anchor, hover, line in steps:
            self.games[side].drag(anchor, hover)
            self.both_print(line)

    def wait_stderr(self, game, text):
        self.assertTrue(wait_for(lambda: text in game.stderr_text),
                        "waited for %r in:\n%s" % (text, game.stderr_text))

    def quit_all(self):
        for game in self.games.values():
            if game.process.poll() is None:
                self.assertEqual(game.quit(), 0)

    def test_an_invited_game_to_a_win_with_the_opponents_drag_shown_live(self):
        white, black = self.invite_game()
        self.wait_stderr(white, "the game begins: this window plays White")
        self.wait_stderr(black, "the game begins: this window plays Black")
        seats = self.seat_files("white")
        self.assertEqual(len(seats), 1)
        self.assertEqual(os.stat(seats[0]).st_mode & 0o777, 0o600)
        self.into_play(white, black)
        self.play(GAME[:1])

        # Black's turn: White's presses do nothing, in White's window.
        white.drag((4, 4), (5, 4))
        self.assertTrue(white.quiet_for(0.7) and black.quiet_for(0.1),
                        "the side not to move cannot move")

        # Black holds a drag; White's window draws it as Black's own does.
        _, anchor, hover, line = GAME[1]
        before = white.screenshot_rgb()
        ax, ay = black.cell_point(*anchor)
        hx, hy = black.cell_point(*hover)
        black.move_to(ax, ay)
        xdotool("mousedown", 1, display=black.display)
        for i in range(1, 7):
            black.move_to(ax + (hx - ax) * i // 6, ay + (hy - ay) * i // 6)
        self.assertTrue(wait_for(lambda: changed_pixels(before, white.screenshot_rgb()) > 200,
                                 timeout=10), "White's window shows Black's drag")
        held_here = black.screenshot_rgb()
        self.assertTrue(wait_for(lambda: mean_difference(held_here, white.screenshot_rgb()) < 2,
                                 timeout=10), "both windows draw the same drag")
        os.makedirs(ARGS.shots, exist_ok=True)
        with open(os.path.join(ARGS.shots, "online-drag-seen-by-white.rgb"), "wb") as shot:
            shot.write(white.screenshot_rgb())
        xdotool("mouseup", 1, display=black.display)
        self.both_print(line)

        # Both first moves made, White's clock runs: its label at the bottom
        # edge counts down, Black's at the top stands still. The console line
        # comes before the frame that shows the move, so first wait until
        # Black's label has settled.
        shots = [white.screenshot_rgb()]

        def black_clock_settled():
            time.sleep(0.2)
            shots.append(white.screenshot_rgb())
            return crop(shots[-2], BLACK_CLOCK) == crop(shots[-1], BLACK_CLOCK)

        self.assertTrue(wait_for(black_clock_settled), "Black's clock stops after its move")
        first = shots[-1]
        time.sleep(1.2)
        second = white.screenshot_rgb()
        self.assertGreater(changed_pixels(crop(first, WHITE_CLOCK), crop(second, WHITE_CLOCK),
                                          step=1), 5, "White's clock counts down")
        self.assertEqual(crop(first, BLACK_CLOCK), crop(second, BLACK_CLOCK),
                         "Black's clock stands still")
        self.assertLess(mean_brightness(crop(first, WHITE_CLOCK)), 100,
                        "a dark label is drawn over the wood")
        with open(os.path.join(ARGS.shots, "online-clocks.rgb"), "wb") as shot:
            shot.write(second)

        self.play(GAME[2:])
        black.drag((4, 4), (4, 5))
        white.drag((4, 4), (4, 5))
        self.assertTrue(white.quiet_for(0.7) and black.quiet_for(0.1), "nothing moves once won")
        expected = [line for _, _, _, line in GAME]
        self.assertEqual(white.seen, expected)
        self.assertEqual(black.seen, expected)
        self.assertEqual(self.seat_files("white") + self.seat_files("black"), [],
                         "a finished game's seats are forgotten")
        self.quit_all()
        for game in (white, black):
            self.assertNotIn("left", game.stderr_text)

    def test_two_seekers_are_paired_and_one_leaving_ends_the_game(self):
        first = self.start("first", "--online=" + self.server.url)
        self.wait_stderr(first, "waiting for an opponent at " + self.server.url)
        second = self.start("second", "--online=" + self.server.url)
        for game in (first, second):
            self.wait_stderr(game, "the game begins: this window plays ")
        white = first if "plays White" in first.stderr_text else second
        black = second if white is first else first
        self.assertIn("plays Black", black.stderr_text)
        self.games = {"white": white, "black": black}
        self.into_play(white, black)
        self.play(GAME[:2])
        # Escape leaves the game: the server tells the opponent, whose board stays.
        self.assertEqual(white.quit(), 0)
        self.wait_stderr(black, "quillmere: White resigns\n")
        self.assertTrue(black.quiet_for(0.3))
        self.assertTrue(black.shows_picture(black.screenshot_rgb()), "the board stays")
        self.assertEqual(black.quit(), 0)
        self.assertEqual(black.seen, ["Black's Turn", "White's Turn"])
        self.assertEqual(self.seat_files("first") + self.seat_files("second"), [])

    def test_the_server_killed_and_started_again_mid_game(self):
        white, black = self.invite_game()
        self.into_play(white, black)
        self.play(GAME[:3])
        port = self.server.port
        self.server.kill()
        for game in (white, black):
            self.wait_stderr(game, "reconnecting")
        self.assertEqual(black.process.poll(), None)
        self.server = self.start_server(port)
        for game in (white, black):
            self.wait_stderr(game, "quillmere: back in the game\n")
        self.play(GAME[3:])
        for game in (white, black):
            self.assertEqual(game.seen, [line for _, _, _, line in GAME])
            self.assertEqual(game.stderr_text.count("reconnecting"), 1, game.stderr_text)
            self.assertEqual(game.stderr_text.count("back in the game\n"), 1, game.stderr_text)
        self.quit_all()

    def test_a_game_killed_and_started_again_is_back_at_the_same_ply(self):
        white = self.start("white", "--online=" + self.server.url, "--invite", "--side=white")
        record = os.path.join(self.folder, "black.txt")
        command = self.invite_command(white) + ["--record=" + record]
        black = self.start("black", *command)
        self.into_play(white, black)
        self.play(GAME[:3])
        black.process.send_signal(signal.SIGKILL)
        black.process.wait()
        self.wait_stderr(white, "the opponent's connection dropped")
        black = self.start("black", *command)
        self.wait_stderr(black, " at ply 3: this window plays Black")
        self.wait_stderr(white, "the opponent is back")
        self.assertTrue(black.quiet_for(0.3), "no console lines of the game's history")
        # The board as it stands, in both windows.
        for game in (white, black):
            game.move_to(*game.cell_point(8, 0))
        shown = white.screenshot_rgb()
        self.assertTrue(black.shows_picture(shown, tolerance=2), "the same board in both")
        self.play(GAME[3:])
        self.assertEqual(black.seen, [line for _, _, _, line in GAME[3:]])
        self.assertEqual(white.seen, [line for _, _, _, line in GAME])
        self.quit_all()
        with open(record) as written:
            moves = [line.strip() for line in written if not line.startswith("#")]
        self.assertEqual(moves, ["e5-e4", "a1-a9", "e5-f5", "c1-a9", "d5-d4", "b1-a1"],
                         "the record of the run started again holds the whole game")

    def test_an_invite_started_again_takes_back_the_game_it_created(self):
        args = ["--online=" + self.server.url, "--invite", "--side=black"]
        first = self.start("white", *args)
        command = self.invite_command(first)
        first.process.send_signal(signal.SIGKILL)
        first.process.wait()
        again = self.start("white", *args)
        self.wait_stderr(again, " at ply 0: this window plays Black")
        self.assertEqual(self.invite_command(again), command, "the same game, the same code")
        joiner = self.start("black", *command)
        self.wait_stderr(again, "the game begins: this window plays Black")
        self.wait_stderr(joiner, "the game begins: this window plays White")
        self.games = {"white": joiner, "black": again}
        self.into_play(joiner, again)
        self.play(GAME[:2])
        self.quit_all()

    def test_an_opponent_away_too_long_gives_up_the_game(self):
        self.server.kill()
        self.server = self.start_server(grace=1)
        white, black = self.invite_game()
        self.into_play(white, black)
        self.play(GAME[:1])
        black.process.send_signal(signal.SIGKILL)
        black.process.wait()
        del self.games["black"]
        self.wait_stderr(white, "quillmere: the opponent was away too long: the game is abandoned\n")
        self.assertTrue(white.shows_picture(white.screenshot_rgb()), "the board stays")
        white.drag((4, 4), (5, 4))
        self.assertTrue(white.quiet_for(0.5), "nobody moves once the game is over")
        self.assertEqual(white.quit(), 0)
        self.assertEqual(white.seen, ["Black's Turn"])
        self.assertEqual(self.seat_files("white"), [])

    def test_wss_through_a_proxy_with_a_test_ca(self):
        tls = os.path.join(self.folder, "tls")
        os.makedirs(tls)

        def openssl(*args):
            subprocess.run(["openssl", *args], cwd=tls, check=True, capture_output=True)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                "/CN=Quillmere test CA", "-keyout", "ca.key", "-out", "ca.pem")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                "node.key", "-out", "node.csr")
        with open(os.path.join(tls, "names.ext"), "w") as names:
            names.write("subjectAltName=IP:127.0.0.1\n")
        openssl("x509", "-req", "-in", "node.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", "names.ext", "-out", "node.pem")
        with open(os.path.join(tls, "proxy.pem"), "w") as bundle:
            for part in ("node.pem", "node.key"):
                with open(os.path.join(tls, part)) as f:
                    bundle.write(f.read())
        port = free_tcp_port()
        with open(os.path.join(tls, "haproxy.cfg"), "w") as config:
            config.write("defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 120s\n"
                         "  timeout server 120s\n"
                         "frontend tls\n  bind 127.0.0.1:%d ssl crt %s\n  default_backend node\n"
                         "backend node\n  server node 127.0.0.1:%d\n"
                         % (port, os.path.join(tls, "proxy.pem"), self.server.port))
        proxy = subprocess.Popen(["haproxy", "-db", "-f", os.path.join(tls, "haproxy.cfg")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(proxy.wait)
        self.addCleanup(proxy.kill)
        self.assertTrue(wait_for(lambda: port_open(port)), "haproxy listens")
        url = "wss://127.0.0.1:%d" % port

        status, out, err, seconds = run_quillmere("--online=" + url)
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertRegex(err, r"^quillmere: the TLS certificate of 127\.0\.0\.1 does not verify: "
                              r"[^\n]+\n$")
        self.assertLess(seconds, 10)

        ca = "--ca-file=" + os.path.join(tls, "ca.pem")
        white = self.start("white", "--online=" + url, "--invite", "--side=white", ca)
        command = self.invite_command(white)
        black = self.start("black", *command, ca)
        self.into_play(white, black)
        self.play(GAME[:2])
        self.quit_all()

    def test_nobody_listening_and_a_bad_code_fail_quickly(self):
        port = free_tcp_port()
        cases = [
            (["--online=ws://127.0.0.1:%d" % port],
             r"^quillmere: cannot connect to 127\.0\.0\.1:%d: [^\n]+\n$" % port),
            (["--online=" + self.server.url, "--code=22222-22222"],
             r"^quillmere: no game at %s waits for the code 22222-22222\n$"
             % re.escape(self.server.url)),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                status, out, err, seconds = run_quillmere(
                    *args, env={"XDG_STATE_HOME": self.state_home("lone")})
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                self.assertRegex(err, error)
                self.assertLess(seconds, 10)


def free_tcp_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_open(port):
    import socket
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


if __name__ == "__main__":
    run_tests("--binary", "--root", "--server", "--shots")
