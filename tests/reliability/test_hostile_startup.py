"""The real program started in hostile surroundings: broken or missing
artwork and music, and no display at all. With a display it must still play
a whole game with the exact console lines and end cleanly on Escape."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from game_driver import Game  # noqa: E402
from test_play import WHITE_WINS  # noqa: E402

ARGS = None
IMAGES = ["background.png", "titlescreen.png", "instructions.png", "black_disk.png",
          "white_disk.png", "half_disk.png", "half_white_disk.png", "half_black_disk.png",
          "grid.png", "overlay1.png", "overlay2.png"]
MUSIC = os.path.join("audio", "backgroundmusic.mp3")


def huge_png_header():
    with open(os.path.join(ARGS.hostile, "declares_60000_square.png"), "rb") as f:
        return f.read()


def garbage(size=4096):
    return bytes((i * 7919 + 13) & 0xFF for i in range(size))


class HostileStartupTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillmere hostile ")
        shutil.copytree(os.path.join(ARGS.root, "images"), os.path.join(self.folder, "images"))
        shutil.copytree(os.path.join(ARGS.root, "audio"), os.path.join(self.folder, "audio"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def rewrite_images(self, contents_of):
        for name in IMAGES:
            path = os.path.join(self.folder, "images", name)
            with open(path, "rb") as f:
                original = f.read()
            with open(path, "wb") as f:
                f.write(contents_of(original))

    def write_music(self, data):
        with open(os.path.join(self.folder, MUSIC), "wb") as f:
            f.write(data)

    def play_a_whole_game(self):
        game = Game(ARGS.binary, self.folder, env={"SDL_AUDIODRIVER": "disk",
                    "SDL_DISKAUDIOFILE": os.path.join(self.folder, "out.raw")})
        try:
            game.move_to(*game.cell_point(4, 4))
            game.click(1)
            game.click(1)
            for anchor, hover, line in WHITE_WINS:
                game.drag(anchor, hover)
                self.assertEqual(game.expect_line(), line)
            self.assertTrue(game.quiet_for(0.3))
            game.key("Escape")
            self.assertEqual(game.wait_exit(), 0)
        finally:
            game.kill()

    def test_every_image_garbage(self):
        self.rewrite_images(lambda original: garbage())
        self.play_a_whole_game()

    def test_every_image_declaring_60000_square(self):
        self.rewrite_images(lambda original: huge_png_header())
        self.play_a_whole_game()

    def test_every_image_truncated(self):
        self.rewrite_images(lambda original: original[:len(original) // 2])
        self.play_a_whole_game()

    def test_no_images_and_no_audio_folders(self):
        shutil.rmtree(os.path.join(self.folder, "images"))
        shutil.rmtree(os.path.join(self.folder, "audio"))
        self.play_a_whole_game()

    def test_garbage_music(self):
        self.write_music(garbage(100000))
        self.play_a_whole_game()

    def test_empty_music(self):
        self.write_music(b"")
        self.play_a_whole_game()

    def test_no_display_says_so_and_fails_cleanly(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        result = subprocess.run([os.path.abspath(ARGS.binary)], cwd=self.folder, env=env,
                                capture_output=True, text=True, timeout=30)
        self.assertGreater(result.returncode, 0, "a plain failure, not a signal")
        self.assertEqual(result.stdout, "")
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("display", lines[0])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--hostile", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
