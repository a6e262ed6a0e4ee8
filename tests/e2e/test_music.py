# SPDX-License-Identifier: MIT
"""The real program's music, recorded through SDL's disk audio driver: it
plays from the title screen on and goes on through the screens that follow."""

import array
import math
import os
import shutil
import tempfile
import time
import unittest

from game_driver import ARGS, Game, run_tests
BYTES_PER_SECOND = 44100 * 2 * 2  # 16-bit stereo


def window_levels(path, window=0.25):
    """Root-mean-square level of the left channel in each window of the recording."""
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    left = samples[0::2]
    size = int(44100 * window)
    return [math.sqrt(sum(x * x for x in left[i:i + size]) / size)
            for i in range(0, len(left) - size + 1, size)]


class MusicTest(unittest.TestCase):
    def test_music_plays_from_the_title_on_and_through_the_game(self):
        with tempfile.TemporaryDirectory() as folder:
            recording = os.path.join(folder, "music.raw")
            with Game(ARGS.binary, ARGS.root,
                      env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": recording}) as game:
                time.sleep(1.0)
                game.enter_play()
                left_title_at = os.path.getsize(recording) / BYTES_PER_SECOND
                time.sleep(2.0)
                self.assertEqual(game.quit(), 0)
            self.assertTrue(game.quiet_for(0.1))
            self.assertEqual(game.seen, [], "the music prints nothing")
            levels = window_levels(recording)
            self.assertGreater(len(levels) * 0.25, left_title_at + 1.5, "it went on recording")
            first = next(i for i, level in enumerate(levels) if level > 300)
            self.assertLessEqual(first, 2, "music from the title screen on")
            quiet = [i * 0.25 for i, level in enumerate(levels[first:-1], first) if level < 300]
            self.assertEqual(quiet, [], "no silence once the music has started")

    def play_one_move_silently(self, cwd, env):
        with Game(ARGS.binary, cwd, env=env) as game:
            game.enter_play()
            game.play([((4, 7), (4, 8), "Black's Turn")])
            self.assertEqual(game.quit(), 0)

    def test_the_game_plays_on_without_an_audio_output(self):
        self.play_one_move_silently(ARGS.root, {"SDL_AUDIODRIVER": "no-such-audio-driver"})

    def test_the_game_plays_on_without_its_music_file(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copytree(os.path.join(ARGS.root, "images"), os.path.join(folder, "images"))
            self.play_one_move_silently(folder, {"SDL_AUDIODRIVER": "disk",
                                                 "SDL_DISKAUDIOFILE": os.path.join(folder, "out.raw")})
            self.assertEqual(max(window_levels(os.path.join(folder, "out.raw")), default=0), 0)


if __name__ == "__main__":
    run_tests("--binary", "--root")
