# SPDX-License-Identifier: MIT
"""The real program under X, played with the pointer from title to each result."""

import subprocess
import time
import unittest

from game_driver import ARGS, Game, run_tests, xdotool

TITLE, INSTRUCTIONS = "titlescreen.png", "instructions.png"

# (anchor, hover, expected console line); cells are (column, row).
WHITE_WINS = [
    ((3, 0), (3, 8), "Black's Turn"),   # home-row pull: White's half onto Black's row
    ((4, 4), (4, 5), "White's Turn"),   # two empty sides: a pass
    ((5, 0), (5, 8), "Black's Turn"),
    ((4, 4), (4, 5), "White's Turn"),
    ((4, 0), (3, 0), "WHITE WINS!"),    # two white halves meet on row 0
]
BLACK_WINS = [
    ((4, 4), (4, 5), "Black's Turn"),
    ((3, 8), (3, 0), "White's Turn"),
    ((4, 4), (4, 5), "Black's Turn"),
    ((5, 8), (5, 0), "White's Turn"),
    ((4, 4), (4, 5), "Black's Turn"),
    ((4, 8), (5, 8), "BLACK WINS!"),
]


def panel_rgb(name):
    """The panel image as raw RGB, as the window should show it."""
    return subprocess.run(["convert", "%s/images/%s" % (ARGS.root, name), "-alpha", "off",
                           "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout


class PlayTest(unittest.TestCase):
    def setUp(self):
        self.game = Game(ARGS.binary, ARGS.root)

    def tearDown(self):
        self.game.kill()

    def shows(self, panel, wanted=True):
        return self.game.shows_picture(panel_rgb(panel), wanted)

    def enter_game(self):
        """Game.enter_play, with the screens checked on the way."""
        game = self.game
        game.move_to(*game.cell_point(4, 4))
        game.click(3)  # any button leaves the title ...
        self.assertTrue(self.shows(INSTRUCTIONS))
        game.click(2)  # ... and the instructions
        self.assertTrue(self.shows(INSTRUCTIONS, wanted=False))
        self.assertTrue(game.quiet_for(0.3), "nothing is printed when play begins")

    def test_window_title_size_position_and_snap_back(self):
        game = self.game
        self.assertEqual(game.title(), "Quillmere")
        self.assertEqual(game.geometry(), (100, 100, 512, 512))
        self.assertTrue(self.shows(TITLE))
        xdotool("windowsize", game.window, 700, 300)
        deadline = time.monotonic() + 5
        while game.geometry()[2:] != (512, 512) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(game.geometry()[2:], (512, 512))
        self.assertTrue(self.shows(TITLE))

    def test_white_wins_and_then_nothing_more_happens(self):
        game = self.game
        self.enter_game()
        game.drag((4, 4), (4, 4))  # released where pressed: no move
        game.drag((0, 4), (1, 4))  # the mirror falls off the left edge
        game.drag((5, 3), (game.geometry()[0] + 700, game.cell_point(5, 3)[1]))  # off the right edge
        self.assertTrue(game.quiet_for(0.5), "refused drags print nothing")
        game.play(WHITE_WINS)
        game.drag((4, 4), (4, 5))
        game.click(1)
        game.click(3)
        self.assertTrue(game.quiet_for(0.5), "nothing moves after the game is won")
        for key in ("a", "space", "Return", "F1", "Left", "shift"):
            game.key(key)
        self.assertIsNone(game.process.poll(), "other keys do nothing")
        self.assertEqual(game.quit(), 0)
        self.assertEqual(game.seen, [line for _, _, line in WHITE_WINS])

    def test_black_wins(self):
        game = self.game
        self.enter_game()
        game.play(BLACK_WINS)
        game.drag((4, 4), (4, 5))
        self.assertTrue(game.quiet_for(0.5))
        self.assertEqual(game.quit(), 0)

    def test_closing_the_window_ends_the_program(self):
        self.game.close(ARGS.close_tool)
        self.assertEqual(self.game.wait_exit(), 0)


class FirstMapTest(unittest.TestCase):
    """Window managers and docks read the window's class and icon when it is
    mapped; a stand-in window manager reads them at the first map request."""

    def test_the_first_map_already_carries_the_class_and_the_icon(self):
        manager = subprocess.Popen([ARGS.map_watch], stdout=subprocess.PIPE, text=True)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.kill)
        self.addCleanup(manager.stdout.close)
        self.assertEqual(manager.stdout.readline().strip(), "ready")
        with Game(ARGS.binary, ARGS.root, args=["--no-music"]) as game:
            words = manager.stdout.readline().split()
            self.assertEqual(words[:4], ["first", "map:", "quillmere", "Quillmere"])
            self.assertGreater(int(words[4]), 2 * 16 * 16, "the icon's sizes are there")
            self.assertEqual(game.quit(), 0)


if __name__ == "__main__":
    run_tests("--binary", "--root", "--close-tool", "--map-watch")
