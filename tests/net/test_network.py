# SPDX-License-Identifier: MIT
"""Two real games over the loopback, each in an X server of its own: a host
and a joiner play a game to a win with real pointer drags, and the tests
check both consoles line by line, the opponent's drag drawn live, and what
happens to strangers, to a killed opponent and to a game nobody answers."""

import argparse
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import (Game, XServer, changed_pixels, free_udp_port,  # noqa: E402
                         mean_difference, xdotool)

ARGS = None

# A whole game: White (the host) pulls in the middle of the board and never
# defends; Black (the joiner) pulls its way onto White's home row.
# (window, anchor, hover, the line both consoles print); cells are (column, row).
GAME = [
    ("host", (4, 4), (4, 5), "Black's Turn"),
    ("join", (0, 8), (0, 0), "White's Turn"),
    ("host", (4, 4), (5, 4), "Black's Turn"),
    ("join", (2, 8), (0, 0), "White's Turn"),
    ("host", (3, 4), (3, 5), "Black's Turn"),
    ("join", (1, 8), (0, 8), "BLACK WINS!"),
]

# A game nobody can win in the end: each player empties its own home row, one
# whole disk a move, with a home-row pull from an empty cell (two halves gone a
# move, and no half is ever made). White has none left after its ninth move
# and Black after its ninth, so that move ends the game as drawn.
EMPTYING = [step for col in range(9)
            for step in (("host", (col, 8), (col, 4)), ("join", (col, 0), (col, 4)))]
WHITE_CANNOT_WIN = ("White can no longer win: fewer than two white halves are left. "
                    "Black still can.\n")
DRAWN = "Nobody can win any more: the game is drawn.\n"

# ENet notices a silent peer within 10 seconds; room for a slow machine.
LOST_TIMEOUT = 25


def run_quillmere(*args, display, timeout=15):
    """Runs a game that must fail before opening a window: (status, stdout, stderr, seconds)."""
    started = time.monotonic()
    done = subprocess.run([os.path.abspath(ARGS.binary), "--no-music", *args], cwd=ARGS.root,
                          capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy"))
    return done.returncode, done.stdout, done.stderr, time.monotonic() - started


def resident_kib(pid):
    """The resident memory of a process, in KiB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def seconds_to_exit(game, timeout=30):
    """Escape, then how long the program took to exit (None if it did not)."""
    xdotool("windowfocus", "--sync", game.window, display=game.display)
    pressed = time.monotonic()
    xdotool("key", "Escape", display=game.display)
    try:
        game.process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return time.monotonic() - pressed


class NetworkTest(unittest.TestCase):
    def setUp(self):
        self.port = free_udp_port()
        self.games = {}

    def server(self):
        x = XServer()
        self.addCleanup(x.stop)
        return x.display

    def start(self, name, *args):
        game = Game(ARGS.binary, ARGS.root, args=["--no-music", *args], display=self.server())
        self.addCleanup(game.kill)
        self.games[name] = game
        return game

    def start_host(self, *args):
        return self.start("host", "--host=%d" % self.port, *args)

    def start_joiner(self):
        return self.start("join", "--join=127.0.0.1:%d" % self.port)

    def into_play(self, *games):
        for game in games:
            game.move_to(*game.cell_point(4, 4))
            game.click(1)  # the title ...
            game.click(1)  # ... and the instructions

    def both_print(self, line):
        for name, game in self.games.items():
            self.assertEqual(game.expect_line(), line, "%s: %s" % (name, game.seen))

    def play(self, steps):
        for window, anchor, hover, line in steps:
            self.games[window].drag(anchor, hover)
            self.both_print(line)

    def assert_quiet(self, why):
        for name, game in self.games.items():
            self.assertTrue(game.quiet_for(0.7), "%s: %s (%s)" % (name, why, game.seen))

    def quit_all(self):
        for game in self.games.values():
            if game.process.poll() is None:
                game.key("Escape")
                self.assertEqual(game.wait_exit(), 0)

    def test_a_game_to_a_win_with_the_opponents_drag_shown_live(self):
        host = self.start_host()
        joiner = self.start_joiner()
        self.into_play(host, joiner)
        self.play(GAME[:1])

        # Black's turn: White's presses do nothing, in White's window.
        host.drag((4, 4), (5, 4))
        self.assert_quiet("the side not to move cannot move")

        # Black holds a drag; White's window draws it as Black's own does.
        _, anchor, hover, line = GAME[1]
        before = host.screenshot_rgb()
        joiner.move_to(*joiner.cell_point(*anchor))
        xdotool("mousedown", 1, display=joiner.display)
        ax, ay = joiner.cell_point(*anchor)
        hx, hy = joiner.cell_point(*hover)
        for i in range(1, 7):
            joiner.move_to(ax + (hx - ax) * i // 6, ay + (hy - ay) * i // 6)
        time.sleep(0.6)  # a few live updates, and a frame drawn after them
        held_here = joiner.screenshot_rgb()
        held_there = host.screenshot_rgb()
        self.assertGreater(changed_pixels(before, held_there), 200,
                           "the host's window shows the joiner's drag")
        self.assertLess(mean_difference(held_here, held_there), 2,
                        "both windows draw the same drag")
        os.makedirs(ARGS.shots, exist_ok=True)
        with open(os.path.join(ARGS.shots, "drag-seen-by-host.rgb"), "wb") as shot:
            shot.write(held_there)
        xdotool("mouseup", 1, display=joiner.display)
        self.both_print(line)

        self.play(GAME[2:])
        joiner.drag((4, 4), (4, 5))
        host.drag((4, 4), (4, 5))
        self.assert_quiet("nothing moves once the game is won")
        expected = [line for _, _, _, line in GAME]
        self.assertEqual(host.seen, expected)
        self.assertEqual(joiner.seen, expected)

        host.key("Escape")
        self.assertEqual(host.wait_exit(), 0)
        joiner.key("Escape")
        self.assertEqual(joiner.wait_exit(), 0)
        time.sleep(0.2)
        self.assertIn("the opponent left the game", joiner.stderr_text)
        self.assertEqual(host.stderr_text, "")

    def test_the_host_may_play_black_and_both_record_the_game(self):
        records = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, records)
        host = self.start_host("--side", "black", "--record", os.path.join(records, "host.txt"))
        joiner = self.start("join", "--join=127.0.0.1:%d" % self.port,
                            "--record=" + os.path.join(records, "joiner.txt"))
        self.into_play(host, joiner)
        joiner.drag((4, 4), (4, 5))
        self.both_print("Black's Turn")
        host.drag((4, 4), (5, 4))
        self.both_print("White's Turn")
        self.quit_all()
        for name in ("host.txt", "joiner.txt"):
            with open(os.path.join(records, name)) as record:
                moves = [line.strip() for line in record if not line.startswith("#")]
            self.assertEqual(moves[-2:], ["e5-e4", "e5-f5"], name)

    def test_a_game_nobody_can_win_any_more_ends_drawn_in_both_windows_at_once(self):
        records = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, records)
        host = self.start_host("--record", os.path.join(records, "host.txt"))
        joiner = self.start("join", "--join=127.0.0.1:%d" % self.port,
                            "--record=" + os.path.join(records, "joiner.txt"))
        self.into_play(host, joiner)
        turns = ["Black's Turn", "White's Turn"]
        self.play([(window, anchor, hover, turns[i % 2])
                   for i, (window, anchor, hover) in enumerate(EMPTYING[:-1])])
        for game in (host, joiner):
            self.assertEqual(game.stderr_text, WHITE_CANNOT_WIN)
        window, anchor, hover = EMPTYING[-1]
        self.games[window].drag(anchor, hover)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not all(
                game.stderr_text.endswith(DRAWN) for game in (host, joiner)):
            time.sleep(0.1)
        # Both windows end the game at that move, with the one note, and take no more moves.
        joiner.drag((4, 4), (4, 5))
        host.drag((4, 4), (4, 5))
        self.assert_quiet("nothing moves once nobody can win")
        for name, game in self.games.items():
            self.assertEqual(game.stderr_text, WHITE_CANNOT_WIN + DRAWN, name)
            self.assertEqual(game.seen, [turns[i % 2] for i in range(len(EMPTYING) - 1)], name)
            self.assertEqual(game.process.poll(), None, "%s: the window stays" % name)
        self.quit_all()
        for name in ("host.txt", "joiner.txt"):
            with open(os.path.join(records, name)) as record:
                lines = [line.strip() for line in record]
            self.assertEqual(len(lines), 1 + len(EMPTYING) + 1, name)
            self.assertEqual(lines[-2:], ["i9-i5", "# " + DRAWN.strip()], name)

    def test_garbage_at_the_hosts_port_does_not_stop_the_game(self):
        host = self.start_host()
        joiner = self.start_joiner()
        self.into_play(host, joiner)
        self.play(GAME[:1])
        noise = random.Random(7)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            for size in [0, 1, 2, 4, 8, 13, 64, 200, 1400] * 20:
                stranger.sendto(bytes(noise.randrange(256) for _ in range(size)),
                                ("127.0.0.1", self.port))
        self.play(GAME[1:3])
        self.assertEqual(host.process.poll(), None)
        self.quit_all()
        self.assertEqual(host.stderr_text, "")

    def test_a_third_player_is_turned_away(self):
        host = self.start_host()
        joiner = self.start_joiner()
        self.into_play(host, joiner)
        status, out, err, seconds = run_quillmere("--join=127.0.0.1:%d" % self.port,
                                                  display=self.server())
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertEqual(err, "quillmere: the game at 127.0.0.1:%d already has two players\n"
                         % self.port)
        self.play(GAME[:2])
        self.quit_all()

    def test_a_killed_joiner_leaves_the_host_running(self):
        host = self.start_host()
        joiner = self.start_joiner()
        self.into_play(host, joiner)
        self.play(GAME[:1])
        joiner.process.send_signal(signal.SIGKILL)
        joiner.process.wait()
        del self.games["join"]
        deadline = time.monotonic() + LOST_TIMEOUT
        while "lost" not in host.stderr_text and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(host.process.poll(), None)
        self.assertTrue(host.shows_picture(host.screenshot_rgb()), "the board stays")
        host.key("Escape")
        self.assertEqual(host.wait_exit(), 0)
        time.sleep(0.2)
        self.assertEqual(host.stderr_text, "quillmere: the connection to the opponent was lost\n")
        self.assertEqual(host.seen, ["Black's Turn"])
        self.assertTrue(host.quiet_for(0.1))

    def test_joining_where_nobody_answers_fails_in_time(self):
        status, out, err, seconds = run_quillmere("--join=127.0.0.1:%d" % self.port,
                                                  display=self.server())
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertEqual(err, "quillmere: no game answered at 127.0.0.1:%d\n" % self.port)
        self.assertLess(seconds, 15, "the 9 seconds' deadline, the start and a margin")

    def test_a_joiner_that_cannot_start_never_takes_the_seat(self):
        host = self.start_host()
        status, out, err, _ = run_quillmere("--join=127.0.0.1:%d" % self.port, "--record",
                                            "/nonexistent-dir/game.txt", display=self.server())
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, "quillmere: cannot write the record /nonexistent-dir/game.txt: "
                         "No such file or directory\n")
        status, out, err, _ = run_quillmere("--join=127.0.0.1:%d" % self.port,
                                            display=":nowhere")
        self.assertEqual((status, out), (1, ""))
        self.assertIn("failed to open display", err)
        joiner = self.start_joiner()  # the seat is still free
        self.into_play(host, joiner)
        self.play(GAME[:1])
        self.quit_all()
        self.assertEqual(host.stderr_text, "", "the host never saw either of them")

    def test_a_joiner_whose_display_dies_says_goodbye(self):
        host = self.start_host()
        display = XServer()
        self.addCleanup(display.stop)
        joiner = Game(ARGS.binary, ARGS.root, args=["--no-music", "--join=127.0.0.1:%d" % self.port],
                      display=display.display)
        self.addCleanup(joiner.kill)
        display.stop()  # the joiner's display goes away under its window
        self.assertNotEqual(joiner.process.wait(timeout=20), 0)
        deadline = time.monotonic() + LOST_TIMEOUT
        while not host.stderr_text and time.monotonic() < deadline:
            time.sleep(0.1)
        # A goodbye as it exits, not ENet's time-out: "left", not "lost".
        self.assertEqual(host.stderr_text, "quillmere: the opponent left the game\n")
        self.assertEqual(host.quit(), 0)

    def test_a_drag_flood_leaves_memory_flat_and_escape_acting(self):
        host = self.start_host()
        time.sleep(1)  # the first frames drawn and the music's buffers filled
        before = resident_kib(host.process.pid)
        peak = before
        for mode in ("silent", "hello"):
            flood = subprocess.Popen([ARGS.tool, "flood", str(self.port), "6", mode],
                                     stdout=subprocess.PIPE, text=True)
            self.addCleanup(flood.wait)
            self.addCleanup(flood.kill)
            self.addCleanup(flood.stdout.close)
            while flood.poll() is None:
                peak = max(peak, resident_kib(host.process.pid))
                time.sleep(0.2)
            print(flood.stdout.read().strip(), file=sys.stderr)
        after = resident_kib(host.process.pid)
        print("host resident memory: %d KiB before, %d KiB at most, %d KiB after"
              % (before, peak, after), file=sys.stderr)
        if not ARGS.sanitized:  # AddressSanitizer keeps freed memory in quarantine
            self.assertLess(peak - before, 32 * 1024, "the flood's datagrams are not kept")
        self.assertIn("the opponent sent a drag before the handshake", host.stderr_text)
        self.assertIn("the opponent sent more messages than a player's drag makes",
                      host.stderr_text)
        # Escape acts at once, with a flood still under way.
        flood = subprocess.Popen([ARGS.tool, "flood", str(self.port), "20", "hello"],
                                 stdout=subprocess.DEVNULL)
        self.addCleanup(flood.wait)
        self.addCleanup(flood.kill)
        time.sleep(2)
        seconds = seconds_to_exit(host)
        print("Escape under a flood: %s s" % seconds, file=sys.stderr)
        self.assertIsNotNone(seconds, "the window froze under the flood")
        self.assertLess(seconds, 5, "Escape acts within a moment, not after the flood")
        self.assertEqual(host.process.returncode, 0)

    def test_a_joiner_of_another_version_is_refused_and_the_host_waits_on(self):
        host = self.start_host()
        # Version 1 games played on where nobody could win any more.
        tool = subprocess.run([ARGS.tool, "join", str(self.port), "1"], capture_output=True,
                              text=True, timeout=15)
        self.assertEqual(tool.stdout, "hello 2 White\nclosed 3\n")
        joiner = self.start_joiner()  # the seat is still free
        self.into_play(host, joiner)
        self.play(GAME[:1])
        host.key("Escape")
        self.assertEqual(host.wait_exit(), 0)
        time.sleep(0.2)
        self.assertEqual(host.stderr_text, "quillmere: a player of network version 1 was turned "
                         "away: this game speaks version 2\n")
        joiner.key("Escape")
        self.assertEqual(joiner.wait_exit(), 0)

    def test_a_host_of_another_version_is_refused_by_the_joiner(self):
        tool = subprocess.Popen([ARGS.tool, "host", "0", "3"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(tool.stdout.close)
        self.addCleanup(tool.kill)
        port = int(tool.stdout.readline().split()[1])
        status, out, err, _ = run_quillmere("--join=127.0.0.1:%d" % port, display=self.server())
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        self.assertEqual(err, "quillmere: the game at 127.0.0.1:%d speaks network version 3, "
                         "this game version 2\n" % port)
        self.assertEqual(tool.stdout.read(), "hello 2 Black\nclosed 3\n")
        tool.wait(timeout=10)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--shots", required=True, help="where screenshots are left to look at")
    parser.add_argument("--sanitized", action="store_true", help="a sanitizer build")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
