"""The real program against the computer under X: the player's moves are made
with the pointer, and the computer answers each with one of its own, printed
as the usual console lines, until it wins."""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import Game, changed_pixels  # noqa: E402

ARGS = None

# A search, half a second of showing the move, and room for a slow machine.
ANSWER_TIMEOUT = 30

# Pulls in the middle of the board, away from both goal rows: a player who
# never defends. (anchor, hover); cells are (column, row).
PASSIVE_MOVES = [((4, 4), (4, 5)), ((4, 4), (5, 4)), ((3, 4), (3, 5)), ((5, 4), (5, 3)),
                 ((4, 3), (3, 3)), ((4, 5), (5, 5))] * 2


class ComputerTest(unittest.TestCase):
    def start(self, *args):
        self.game = Game(ARGS.binary, ARGS.root, args=["--no-music", *args])
        self.addCleanup(self.game.kill)
        game = self.game
        game.move_to(*game.cell_point(4, 4))
        game.click(1)  # the title ...
        game.click(1)  # ... and the instructions
        return game

    def test_it_answers_every_move_and_beats_a_player_who_never_defends(self):
        game = self.start("--computer", "black")  # at the normal level
        result = None
        compared = 0
        for anchor, hover in PASSIVE_MOVES:
            game.drag(anchor, hover)
            self.assertEqual(game.expect_line(), "Black's Turn")
            before = game.screenshot_rgb()
            # Its answer takes at least the half second it is shown for; a
            # screenshot slower than that may show the answer already.
            in_time = game.lines.empty()
            answer = game.expect_line(timeout=ANSWER_TIMEOUT)
            if answer == "BLACK WINS!":
                result = answer
                break
            self.assertEqual(answer, "White's Turn")
            if in_time:
                compared += 1
                self.assertGreater(changed_pixels(before, game.screenshot_rgb()), 0,
                                   "the computer's move changed the board")
        self.assertEqual(result, "BLACK WINS!", "lines seen: %s" % game.seen)
        # Whether a screenshot beat an answer depends on the machine's speed, so
        # `compared` may be 0; the console lines above prove every answer.
        game.drag((4, 4), (4, 5))
        self.assertTrue(game.quiet_for(1.0), "nothing moves once the game is won")
        game.key("Escape")
        self.assertEqual(game.wait_exit(), 0)

    def test_as_white_it_makes_the_first_move(self):
        game = self.start("--computer", "white", "--level", "easy")
        self.assertEqual(game.expect_line(timeout=ANSWER_TIMEOUT), "Black's Turn")
        game.drag((4, 4), (4, 5))
        self.assertEqual(game.expect_line(), "White's Turn")
        self.assertEqual(game.expect_line(timeout=ANSWER_TIMEOUT), "Black's Turn")
        game.close(ARGS.close_tool)
        self.assertEqual(game.wait_exit(), 0)

    def test_closing_the_window_while_it_thinks_ends_the_program(self):
        game = self.start("--computer", "black", "--level", "hard")
        game.drag((4, 4), (4, 5))
        self.assertEqual(game.expect_line(), "Black's Turn")
        game.close(ARGS.close_tool)  # the hard level is still searching
        self.assertEqual(game.wait_exit(), 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--close-tool", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
