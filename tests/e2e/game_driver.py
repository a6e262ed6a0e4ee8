# SPDX-License-Identifier: MIT
"""Drives the real quillmere program in an X server with xdotool.

The program is started with the repository root as its working directory.
Its standard output is collected line by line, so a test can wait for the
console line a move should print. Pointer actions are real X events: motion,
presses and releases, as a player makes them.

A test script ends with run_tests("--binary", "--root", ...): the options it
names are required on its command line and read into ARGS, which every
script shares; the rest go to unittest.
"""

import argparse
import os
import queue
import socket
import subprocess
import sys
import threading
import time
import unittest

WINDOW_SIZE = 512
CELL_PIXELS = WINDOW_SIZE / 9

# The options of the running test script, filled in by run_tests.
ARGS = argparse.Namespace()


def run_tests(*options, verbosity=1):
    """Reads the named options (each required, "--close-tool" becoming
    ARGS.close_tool) into ARGS and runs the calling script's tests."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    _, rest = parser.parse_known_args(namespace=ARGS)
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=verbosity)


def mean_difference(a, b):
    """Mean absolute difference of a sample of two raw pictures' bytes."""
    step = 97  # a sample of the pixels is plenty
    samples = range(0, min(len(a), len(b)), step)
    return sum(abs(a[i] - b[i]) for i in samples) / len(samples)


def changed_pixels(a, b, step=3):
    """How many of the sampled pixels differ clearly between two RGB frames."""
    count = 0
    for i in range(0, min(len(a), len(b)) - 2, 3 * step):
        if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > 40:
            count += 1
    return count


def free_udp_port():
    """A UDP port on the loopback that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def display_env(display):
    """The environment for a tool on `display`, or on $DISPLAY when it is None."""
    return dict(os.environ, DISPLAY=display) if display else None


def xdotool(*args, display=None):
    return subprocess.run(["xdotool", *map(str, args)], check=True, env=display_env(display),
                          capture_output=True, text=True).stdout.strip()


class XServer:
    """A private Xvfb server of its own, for a test that runs more than one game:
    Xvfb picks a free display itself, so parallel runs never collide."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Game:
    """One run of the program; as a context manager it is killed on leaving."""

    def __init__(self, binary, cwd, args=(), env=None, display=None):
        """`display`: the X display the game runs on, $DISPLAY when None."""
        self.lines = queue.Queue()
        self.seen = []
        self.display = display
        full_env = dict(os.environ)
        full_env.setdefault("SDL_AUDIODRIVER", "dummy")
        if display:
            full_env["DISPLAY"] = display
        full_env.update(env or {})
        self.process = subprocess.Popen([os.path.abspath(binary), *args], cwd=cwd, env=full_env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.stderr_text = ""
        threading.Thread(target=self._read_stdout, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        self.window = self._find_window()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.kill()

    def _read_stdout(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def _read_stderr(self):
        for line in self.process.stderr:  # line by line, so a test sees it while the game runs
            self.stderr_text += line

    def _find_window(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("quillmere exited early: %s" % self.process.returncode)
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillmere$"],
                                   env=display_env(self.display), capture_output=True,
                                   text=True).stdout.split()
            if found:
                time.sleep(0.3)  # let it draw its first frames
                return found[0]
            time.sleep(0.1)
        raise RuntimeError("the Quillmere window did not appear")

    # --- window -------------------------------------------------------------

    def geometry(self):
        """(x, y, width, height) of the client area on the screen."""
        out = xdotool("getwindowgeometry", "--shell", self.window, display=self.display)
        values = dict(line.split("=", 1) for line in out.splitlines())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def title(self):
        return xdotool("getwindowname", self.window, display=self.display)

    def screenshot_rgb(self):
        """The window's pixels as raw RGB bytes (width * height * 3), via ImageMagick."""
        png = subprocess.run(["import", "-window", self.window, "png:-"], check=True,
                             env=display_env(self.display), capture_output=True).stdout
        return subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png,
                              check=True, capture_output=True).stdout

    def shows_picture(self, expected_rgb, wanted=True, timeout=5.0, tolerance=8):
        """True once the window shows the picture (raw RGB of the window's size)
        to within `tolerance` on average (or, with wanted=False, once it no
        longer does); False if that never happens in time. A slow build may
        take a moment to draw its first frames."""
        deadline = time.monotonic() + timeout
        while True:
            if (mean_difference(self.screenshot_rgb(), expected_rgb) < tolerance) == wanted:
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)

    # --- pointer and keys -----------------------------------------------------

    def cell_point(self, col, row):
        x, y, _, _ = self.geometry()
        return int(x + (col + 0.5) * CELL_PIXELS), int(y + (row + 0.5) * CELL_PIXELS)

    def move_to(self, screen_x, screen_y):
        xdotool("mousemove", screen_x, screen_y, display=self.display)
        time.sleep(0.05)

    def click(self, button=1):
        xdotool("click", button, display=self.display)
        time.sleep(0.15)

    def drag(self, start, end, steps=6):
        """Press on one cell, move in steps to another point, release."""
        sx, sy = self.cell_point(*start) if isinstance(start, tuple) else start
        ex, ey = self.cell_point(*end) if isinstance(end, tuple) else end
        self.move_to(sx, sy)
        xdotool("mousedown", 1, display=self.display)
        time.sleep(0.05)
        for i in range(1, steps + 1):
            self.move_to(sx + (ex - sx) * i // steps, sy + (ey - sy) * i // steps)
        xdotool("mouseup", 1, display=self.display)
        time.sleep(0.1)

    def enter_play(self):
        """Leaves the title and then the instructions with a press each, the
        pointer on the board's centre: the first turn begins."""
        self.move_to(*self.cell_point(4, 4))
        self.click(1)  # the title ...
        self.click(1)  # ... and the instructions

    def play(self, moves, timeout=5):
        """Makes each (anchor, hover, console line) move and checks that it
        prints its line; the first that does not fails the test."""
        for anchor, hover, expected in moves:
            self.drag(anchor, hover)
            line = self.expect_line(timeout)
            if line != expected:
                raise AssertionError("move %s -> %s printed %r, not %r"
                                     % (anchor, hover, line, expected))

    def key(self, name):
        """A real key press and release, delivered to the focused game window."""
        xdotool("windowfocus", "--sync", self.window, display=self.display)
        xdotool("key", name, display=self.display)
        time.sleep(0.1)

    def close(self, close_tool):
        """Closes the window as a window manager's close button does."""
        subprocess.run([close_tool, self.window], check=True, env=display_env(self.display))

    # --- output -------------------------------------------------------------

    def expect_line(self, timeout=5):
        line = self.lines.get(timeout=timeout)
        self.seen.append(line)
        return line

    def quiet_for(self, seconds=0.5):
        """True when nothing is printed for that long."""
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            return True
        self.seen.append(line)
        return False

    def quit(self):
        """Escape, as a player leaves; the exit status."""
        self.key("Escape")
        return self.wait_exit()

    def wait_exit(self, timeout=10):
        """The exit status; on a failure the game's standard error is shown."""
        status = self.process.wait(timeout=timeout)
        if status != 0:
            time.sleep(0.2)  # let the reader collect the last of it
            sys.stderr.write("quillmere exited with %d; its standard error:\n%s\n"
                             % (status, self.stderr_text))
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
