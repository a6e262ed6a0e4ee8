# SPDX-License-Identifier: MIT
"""The real program started in hostile surroundings: broken or missing
artwork and music, and no display at all. With a display it must still play
a whole game with the exact console lines and end cleanly on Escape."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import ARGS, Game, run_tests  # noqa: E402
from test_play import WHITE_WINS  # noqa: E402

IMAGES = ["background.png", "titlescreen.png", "instructions.png", "black_disk.png",
          "white_disk.png", "half_disk.png", "half_white_disk.png", "half_black_disk.png",
          "grid.png", "overlay1.png", "overlay2.png"]
MUSIC = os.path.join("audio", "backgroundmusic.mp3")


def huge_png_header(original):
    with open(os.path.join(ARGS.hostile, "declares_60000_square.png"), "rb") as f:
        return f.read()


def garbage(size=4096):
    return bytes((i * 7919 + 13) & 0xFF for i in range(size))


def rewrite_images(contents_of):
    """A change to the game's folder: every image replaced by what
    `contents_of` makes of its original bytes."""
    def change(folder):
        for name in IMAGES:
            path = os.path.join(folder, "images", name)
            with open(path, "rb") as f:
                original = f.read()
            with open(path, "wb") as f:
                f.write(contents_of(original))
    return change


def write_music(data):
    def change(folder):
        with open(os.path.join(folder, MUSIC), "wb") as f:
            f.write(data)
    return change


def remove_folders(*names):
    def change(folder):
        for name in names:
            shutil.rmtree(os.path.join(folder, name))
    return change


# (what the game finds, how its folder is changed); it plays a whole game all the same.
SURROUNDINGS = [
    ("every image garbage", rewrite_images(lambda original: garbage())),
    ("every image declaring 60000 square", rewrite_images(huge_png_header)),
    ("every image truncated", rewrite_images(lambda original: original[:len(original) // 2])),
    ("no images and no audio folders", remove_folders("images", "audio")),
    ("garbage music", write_music(garbage(100000))),
    ("empty music", write_music(b"")),
]


class HostileStartupTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillmere hostile ")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def game_folder(self, name):
        """A fresh copy of the game's images and music."""
        folder = os.path.join(self.folder, name)
        for data in ("images", "audio"):
            shutil.copytree(os.path.join(ARGS.root, data), os.path.join(folder, data))
        return folder

    def test_a_whole_game_is_played_in_hostile_surroundings(self):
        for name, change in SURROUNDINGS:
            with self.subTest(name):
                folder = self.game_folder(name)
                change(folder)
                with Game(ARGS.binary, folder, env={
                        "SDL_AUDIODRIVER": "disk",
                        "SDL_DISKAUDIOFILE": os.path.join(folder, "out.raw")}) as game:
                    game.enter_play()
                    game.play(WHITE_WINS)
                    self.assertTrue(game.quiet_for(0.3))
                    self.assertEqual(game.quit(), 0)

    def test_no_display_says_so_and_fails_cleanly(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        result = subprocess.run([os.path.abspath(ARGS.binary)], cwd=self.game_folder("no display"),
                                env=env, capture_output=True, text=True, timeout=30)
        self.assertGreater(result.returncode, 0, "a plain failure, not a signal")
        self.assertEqual(result.stdout, "")
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("display", lines[0])


if __name__ == "__main__":
    run_tests("--binary", "--root", "--hostile")
