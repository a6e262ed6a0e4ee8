# SPDX-License-Identifier: MIT
"""A minute of strangers at a host's port: three clients connecting again and
again, saying nothing, something refused or floods of it, and random
datagrams. The host's window must keep answering the pointer and its
resident memory must stay flat; then, with the strangers still at it, a real
joiner must get the seat and play a game to a win, and Escape must act at
once. The figures are printed on standard error, for docs/RELIABILITY.md."""

import argparse
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_network  # noqa: E402
from test_network import (GAME, Game, XServer, free_udp_port, mean_difference,  # noqa: E402
                          resident_kib, seconds_to_exit)

ARGS = None
SOAK_SECONDS = 60


def note(text):
    print(text, file=sys.stderr, flush=True)


class SoakTest(unittest.TestCase):
    def start(self, *args):
        x = XServer()
        self.addCleanup(x.stop)
        game = Game(ARGS.binary, ARGS.root, args=["--no-music", *args], display=x.display)
        self.addCleanup(game.kill)
        return game

    def storm(self, seconds, seed):
        tool = subprocess.Popen([ARGS.tool, "storm", str(self.port), str(seconds), str(seed)],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(tool.wait)
        self.addCleanup(tool.kill)
        self.addCleanup(tool.stdout.close)
        return tool

    def seconds_to_answer_a_press(self, game):
        """Presses on the window and times until its picture changes."""
        before = game.screenshot_rgb()
        pressed = time.monotonic()
        game.click(1)
        while time.monotonic() - pressed < 30:
            if mean_difference(game.screenshot_rgb(), before) > 8:
                return time.monotonic() - pressed
        return None

    def test_a_minute_of_strangers_then_a_game_to_a_win(self):
        self.port = free_udp_port()
        host = self.start("--host=%d" % self.port)
        host.move_to(*host.cell_point(4, 4))
        time.sleep(1)  # the first frames drawn and the music's buffers filled
        before = resident_kib(host.process.pid)
        # The strangers go on while the joiner comes and the game is played.
        storm = self.storm(SOAK_SECONDS + 30, 11)
        started = time.monotonic()
        samples, presses = [], []
        while time.monotonic() - started < SOAK_SECONDS:
            samples.append(resident_kib(host.process.pid))
            if len(presses) < 2 and time.monotonic() - started > 20 * (len(presses) + 1):
                presses.append(self.seconds_to_answer_a_press(host))  # title, then instructions
            time.sleep(1)
        after = resident_kib(host.process.pid)
        note("host resident memory: %d KiB before, %d KiB at most during %d s, %d KiB after"
             % (before, max(samples), SOAK_SECONDS, after))
        note("presses answered after: %s s" % ", ".join("%.2f" % p for p in presses if p))
        self.assertNotIn(None, presses, "the window froze")
        self.assertTrue(all(p < 5 for p in presses), presses)
        if not ARGS.sanitized:  # AddressSanitizer keeps freed memory in quarantine
            self.assertLess(max(samples) - before, 32 * 1024, "memory stays flat")
            self.assertLess(after - before, 16 * 1024, "memory stays flat")
        self.assertEqual(host.process.poll(), None)

        # A real joiner gets the seat among the strangers, and the game is played to a win.
        joiner = self.start("--join=127.0.0.1:%d" % self.port)
        joiner.enter_play()
        games = {"host": host, "join": joiner}
        for window, anchor, hover, line in GAME:
            games[window].drag(anchor, hover)
            for name, game in games.items():
                self.assertEqual(game.expect_line(), line, "%s: %s" % (name, game.seen))

        # Escape acts at once, with the strangers still at the port.
        seconds = seconds_to_exit(host)
        note("Escape under the storm: %s s (storm still running: %s)"
             % (seconds, storm.poll() is None))
        self.assertIsNotNone(seconds, "the window froze")
        self.assertLess(seconds, 5)
        self.assertEqual(host.process.returncode, 0)
        self.assertEqual(joiner.quit(), 0)
        note("host's lines on standard error: %d" % len(host.stderr_text.splitlines()))
        storm.wait(timeout=60)
        note(storm.stdout.read().strip())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--sanitized", action="store_true", help="a sanitizer build")
    ARGS, rest = parser.parse_known_args()
    test_network.ARGS = ARGS
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
