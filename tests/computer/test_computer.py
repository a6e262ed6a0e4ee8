# SPDX-License-Identifier: MIT
"""The real program against the computer under X: the player's moves are made
with the pointer, and the computer answers each with one of its own, printed
as the usual console lines, until it wins, or until nobody can win any more
and the game ends drawn."""

import os
import queue
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from dead_game import DeadGamePlayer, Engine  # noqa: E402
from game_driver import ARGS, CELL_PIXELS, WINDOW_SIZE, Game, changed_pixels, run_tests  # noqa: E402

# A search, half a second of showing the move, and room for a slow machine.
ANSWER_TIMEOUT = 30

# Pulls in the middle of the board, away from both goal rows: a player who
# never defends. (anchor, hover); cells are (column, row).
PASSIVE_MOVES = [((4, 4), (4, 5)), ((4, 4), (5, 4)), ((3, 4), (3, 5)), ((5, 4), (5, 3)),
                 ((4, 3), (3, 3)), ((4, 5), (5, 5))] * 2


def cell_grey(rgb, col, row, reach=10):
    """Mean grey level of the square reaching `reach` pixels around a cell's
    centre in an RGB frame: about 45 for a whole black disk, 90 or more for
    anything else (a half black disk, the board, a white disk)."""
    cx, cy = int((col + 0.5) * CELL_PIXELS), int((row + 0.5) * CELL_PIXELS)
    total = count = 0
    for y in range(cy - reach, cy + reach + 1):
        for x in range(cx - reach, cx + reach + 1):
            i = 3 * (y * WINDOW_SIZE + x)
            total += rgb[i] + rgb[i + 1] + rgb[i + 2]
            count += 3
    return total / count


DRAWN = "Nobody can win any more: the game is drawn."
CHANCE_LINES = {
    "White can no longer win: fewer than two white halves are left. Black still can.",
    "Black can no longer win: fewer than two black halves are left. White still can.",
}


def next_event(game, timeout):
    """The game's next console line, or DRAWN once the draw's note is on its
    standard error; None when neither comes in time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            line = game.lines.get(timeout=0.1)
        except queue.Empty:
            if DRAWN in game.stderr_text:
                return DRAWN
            continue
        game.seen.append(line)
        return line
    return None


def recorded_moves(path):
    with open(path) as record:
        return [line.strip() for line in record if line.strip() and not line.startswith("#")]


def black_disks_on_white_home_row(rgb):
    """The columns of row 8 that show a whole black disk."""
    return [col for col in range(9) if cell_grey(rgb, col, 8) < 70]


class ComputerTest(unittest.TestCase):
    def start(self, *args):
        self.game = Game(ARGS.binary, ARGS.root, args=["--no-music", *args])
        self.addCleanup(self.game.kill)
        self.game.enter_play()
        return self.game

    def test_it_answers_every_move_and_beats_a_player_who_never_defends(self):
        game = self.start("--computer", "black")  # at the normal level
        self.assertEqual(black_disks_on_white_home_row(game.screenshot_rgb()), [],
                         "White's home row starts with white disks")
        result = None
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
                self.assertGreater(changed_pixels(before, game.screenshot_rgb()), 0,
                                   "the computer's move changed the board")
        self.assertEqual(result, "BLACK WINS!", "lines seen: %s" % game.seen)
        # Whether a screenshot beat an answer above depends on the machine's
        # speed; the won board stays on screen, so this check always runs. The
        # player never pulls on row 8, so the disk there is the computer's.
        self.assertNotEqual(black_disks_on_white_home_row(game.screenshot_rgb()), [],
                            "the computer's winning disk is drawn")
        game.drag((4, 4), (4, 5))
        self.assertTrue(game.quiet_for(1.0), "nothing moves once the game is won")
        self.assertEqual(game.quit(), 0)

    def test_a_game_nobody_can_win_any_more_ends_drawn_and_so_does_its_replay(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        record = os.path.join(folder, "game.txt")
        game = self.start("--computer", "black", "--level", "easy", "--record", record)
        board = Engine(os.path.abspath(ARGS.binary))  # the game's own rules, as the test's board
        self.addCleanup(board.close)
        # The player never leaves a win in one and empties a cell every move;
        # 36 halves, at most two gone a move, so well within 30 moves of each.
        for _ in range(30):
            rows, side = board.replay(recorded_moves(record))
            self.assertEqual(side, "w", "the player's turn: %s" % game.seen)
            game.drag(*DeadGamePlayer(rows).choose())
            event = next_event(game, 5)
            if event == DRAWN:
                break
            self.assertEqual(event, "Black's Turn")
            event = next_event(game, ANSWER_TIMEOUT)
            if event == DRAWN:
                break
            self.assertEqual(event, "White's Turn")
        else:
            self.fail("no draw: %s" % game.seen)
        moves = recorded_moves(record)
        self.assertEqual(board.replay(moves)[1], "d", "nobody can win on the board")

        # The board stays and takes no more moves; the draw is told once, after
        # at most one note for each side that lost its chance first.
        rows = board.board()[0]
        left = [(col, row) for row in range(9) for col in range(9) if rows[row][col] != "."]
        anchor, hover = DeadGamePlayer(rows).emptying_move(*(left + [(4, 4)])[0])
        game.move_to(*game.cell_point(*hover))  # where the drag ends: the same hover cell
        time.sleep(0.2)
        before = game.screenshot_rgb()
        game.drag(anchor, hover)
        self.assertTrue(game.quiet_for(1.0), "nothing moves once nobody can win")
        self.assertEqual(changed_pixels(before, game.screenshot_rgb()), 0, "the board stays")
        self.assertEqual(recorded_moves(record), moves)
        notes = game.stderr_text.splitlines()
        self.assertEqual(notes[-1], DRAWN)
        self.assertLessEqual(set(notes[:-1]), CHANCE_LINES)
        self.assertEqual(len(set(notes)), len(notes), "each note once")
        with open(record) as text:
            self.assertEqual(text.read().splitlines()[-1], "# " + DRAWN)
        lines, stderr = list(game.seen), game.stderr_text
        self.assertEqual(game.quit(), 0)

        # The record played back ends the same way, with the same lines.
        replay = Game(ARGS.binary, ARGS.root, args=["--no-music", "--replay", record])
        self.addCleanup(replay.kill)
        replay.enter_play()
        for line in lines:
            self.assertEqual(replay.expect_line(timeout=10), line)
        deadline = time.monotonic() + 10
        while DRAWN not in replay.stderr_text and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(replay.quiet_for(1.0))
        self.assertEqual(replay.stderr_text, stderr)
        self.assertEqual(replay.quit(), 0)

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
    run_tests("--binary", "--root", "--close-tool", verbosity=2)
