# SPDX-License-Identifier: MIT
"""Takes screenshots of the real game for the README: the title, the
instructions, the opening board and a drag in progress.

Run through tools/take_screenshots.sh, which builds the game and brings an X server.
"""

import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from game_driver import Game, xdotool  # noqa: E402


def shoot(game, name):
    time.sleep(0.3)
    path = os.path.join(ROOT, "docs", name)
    subprocess.run(["import", "-window", game.window, path], check=True)
    print("wrote", os.path.relpath(path, ROOT))


def main(binary):
    os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
    game = Game(binary, ROOT)
    try:
        game.move_to(*game.cell_point(4, 6))
        shoot(game, "screenshot-title.png")
        game.click(1)
        shoot(game, "screenshot-instructions.png")
        game.click(1)
        game.move_to(*game.cell_point(2, 5))
        shoot(game, "screenshot-board.png")
        # A few moves, then hold a drag in the middle of the board.
        for anchor, hover in (((3, 7), (3, 8)), ((5, 1), (5, 0)), ((4, 7), (3, 7))):
            game.drag(anchor, hover)
            game.expect_line()
        game.move_to(*game.cell_point(4, 5))
        xdotool("mousedown", 1)
        for step in range(1, 6):
            x, y = game.cell_point(4, 5)
            game.move_to(x - step * 11, y + step * 11)
        shoot(game, "screenshot-drag.png")
        xdotool("mouseup", 1)
    finally:
        game.kill()


if __name__ == "__main__":
    main(sys.argv[1])
