# SPDX-License-Identifier: MIT
"""Records and replays in the real program under X: a game played with the
pointer and --record, killed outright, leaves every move in its record; the
record played back with --replay prints the same lines and ends on the same
board; a bad record stops its replay at the bad line and the window stays."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import ARGS, Game, mean_difference, run_tests  # noqa: E402
HEADER = "# Quillmere game record, version 1"

# (anchor, hover, expected console line); cells are (column, row), row 0 at the top.
MOVES = [
    ((3, 0), (3, 8), "Black's Turn"),   # a white half onto Black's row
    ((2, 8), (2, 0), "White's Turn"),   # a black half onto White's row
    ((4, 4), (5, 5), "Black's Turn"),   # two empty sides: nothing changes
    ((6, 8), (6, 0), "White's Turn"),
    ((5, 0), (5, 8), "Black's Turn"),
]
NAMES = ["d9-d1", "c1-c9", "e5-f4", "g1-g9", "f9-f1"]
REST_CELL = (4, 4)  # where the pointer rests when the last frames are compared


def name_of(cell):
    col, row = cell
    return "abcdefghi"[col] + str(9 - row)


class RecordsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillmere-records-")
        self.games = []

    def tearDown(self):
        for game in self.games:
            game.kill()

    def start(self, *args):
        game = Game(ARGS.binary, ARGS.root, args)
        self.games.append(game)
        return game

    def resting_frame(self, game):
        """The board with the pointer resting on one cell, once it is drawn."""
        game.move_to(*game.cell_point(*REST_CELL))
        time.sleep(0.5)
        return game.screenshot_rgb()

    def write_record(self, name, lines):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def test_a_killed_game_keeps_its_moves_and_replays_the_same(self):
        self.assertEqual([name_of(a) + "-" + name_of(h) for a, h, _ in MOVES], NAMES)
        path = os.path.join(self.folder, "killed.txt")
        game = self.start("--record", path)
        game.enter_play()
        game.drag((4, 4), (4, 4))  # released where it was pressed: not a move, not recorded
        game.play(MOVES)
        original = self.resting_frame(game)
        game.process.kill()  # SIGKILL: nothing of the program's own runs after this
        game.process.wait()
        with open(path) as f:
            self.assertEqual(f.read().splitlines(), [HEADER] + NAMES)

        replay = self.start("--replay=" + path)
        replay.enter_play()
        replay.drag((4, 8), (4, 6))  # the player's presses do nothing during a replay
        for _, _, line in MOVES:
            self.assertEqual(replay.expect_line(timeout=10), line)
        self.assertTrue(replay.quiet_for(1.5), "nothing more than the record's moves")
        self.assertLess(mean_difference(self.resting_frame(replay), original), 1,
                        "the replay ends on the original's board")
        self.assertEqual(replay.quit(), 0)
        self.assertEqual(replay.stderr_text, "")

    def test_the_computers_moves_are_recorded_too(self):
        path = os.path.join(self.folder, "computer.txt")
        game = self.start("--computer", "black", "--level", "easy", "--record", path)
        game.enter_play()
        game.play(MOVES[:1])
        self.assertEqual(game.expect_line(timeout=20), "White's Turn", "the computer answers")
        game.process.kill()
        game.process.wait()
        with open(path) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:2], [HEADER, NAMES[0]])
        self.assertEqual(len(lines), 3, "the player's move and the computer's")
        self.assertRegex(lines[2], "^[a-i][1-9]-[a-i][1-9]$")

    def test_a_bad_line_stops_the_replay_and_the_window_stays(self):
        path = self.write_record("bad.txt", [HEADER, NAMES[0], "# a comment", "e5-e5", NAMES[1]])
        replay = self.start("--replay", path)
        replay.enter_play()
        self.assertEqual(replay.expect_line(timeout=10), MOVES[0][2])
        self.assertTrue(replay.quiet_for(2.0), "the moves after the bad line are not made")
        self.assertIsNone(replay.process.poll(), "the window stays open")
        self.assertEqual(replay.quit(), 0)
        time.sleep(0.2)
        self.assertEqual(replay.stderr_text,
                         "quillmere: %s:4: e5-e5 is a drag the rules refuse; "
                         "the replay stops here\n" % path)

    def test_a_record_that_cannot_be_written_stops_before_any_window(self):
        result = subprocess.run([ARGS.binary, "--record", os.path.join(self.folder, "no", "x.txt")],
                                cwd=ARGS.root, capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, "quillmere: cannot write the record %s: "
                         "No such file or directory\n" % os.path.join(self.folder, "no", "x.txt"))


if __name__ == "__main__":
    run_tests("--binary", "--root")
