#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The browser build's size and speed, for docs/PERFORMANCE.md.

Run from the repository root after scripts/build-web.sh (it builds the
engine's speed page itself):

    /usr/bin/python3 bench/web_bench.py [--runs 9]

Prints the download size of build/web (each file gzipped at level 9, as a
static server or a host would send it), the time from opening the page to
its first frame (the title screen) with the browser's cache off, the frames
per second on the opening board in headless chromium (with the display's
60 Hz pacing, and with frame pacing off, which shows what the page can draw),
the time from opening the page at a quillmere-server's address to its lobby
(--server names the server; build/test's by default), the engine's nodes per
second in the browser (engine_speed.html, the same
bench/engine_speed.cpp the desktop build runs natively), and how long the
computer's search takes in its worker at each level; then the game's frame
time in a crowded mid-game against a bare WebGL page drawing the same quads
in one draw call (bench/web_bare.html), the two taking turns in tabs of one
browser, the desktop's frames a second (frame_bench under Xvfb,
--frame-bench), and the main thread's share of a core on an idle page.
"""

import argparse
import gzip
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "web"))
from browser_driver import (Browser, NodeWithPage, StaticServer, cell_point,  # noqa: E402
                            read_board, wait_for)

# A crowded mid-game: White's home-row pulls, as tests/web/test_browser.py plays them.
MIDGAME = [((3, 0), (3, 8)), ((4, 4), (4, 5)), ((5, 0), (5, 8)), ((4, 4), (4, 5)),
           ((6, 4), (6, 7))]

SITE = "build/web"
BENCH = "build/web-build/bench"


def download_size():
    total_raw = total_gz = 0
    for name in sorted(os.listdir(SITE)):
        data = open(os.path.join(SITE, name), "rb").read()
        packed = len(gzip.compress(data, 9))
        total_raw += len(data)
        total_gz += packed
        print("  %-24s %9d bytes, %9d gzipped" % (name, len(data), packed))
    print("download: %.2f MB, %.2f MB gzipped (MB = 10^6 bytes)" % (total_raw / 1e6, total_gz / 1e6))
    return total_gz


def lobby_paint(browser, node, runs):
    """From opening the page at a quillmere-server's address to its lobby
    shown, cache off, as a new player finds it."""
    browser.call("Network.enable")
    browser.call("Network.setCacheDisabled", cacheDisabled=True)
    times = []
    for _ in range(runs):
        browser.open_lobby(node.page)
        times.append(wait_for(lambda: browser.evaluate("window.quillLobbyShownAt"), 30,
                              "the lobby"))
    print("first lobby paint from the node: median %.0f ms (%.0f-%.0f), %d loads, cache off"
          % (statistics.median(times), min(times), max(times), runs))
    return max(times)


def time_to_title(browser, server, runs):
    browser.call("Network.enable")
    browser.call("Network.setCacheDisabled", cacheDisabled=True)
    times = []
    for _ in range(runs):
        browser.open(server.url("index.html?no-music"))
        times.append(wait_for(lambda: browser.evaluate("Module.quillFirstFrameAt"), 30,
                              "the first frame"))
    print("time to the title screen: median %.0f ms (%.0f-%.0f), %d loads, cache off"
          % (statistics.median(times), min(times), max(times), runs))


def frames_per_second(browser, server, label, seconds=5.0):
    browser.open(server.url("index.html?no-music"))
    browser.evaluate("Module.quillDrawEveryFrame = true")
    browser.click(*cell_point(4, 4))
    browser.click(*cell_point(4, 4))
    browser.move_to(*cell_point(4, 4))
    browser.wait_for_frames(10)
    rates = []
    for _ in range(3):
        start_frames, start = browser.frames_drawn(), time.monotonic()
        time.sleep(seconds)
        rates.append((browser.frames_drawn() - start_frames) / (time.monotonic() - start))
    print("opening board, %s: median %.1f frames/s (%s)"
          % (label, statistics.median(rates), ", ".join("%.1f" % r for r in rates)))


SEARCH_TIMER = """
window.quillSearches = [];
(() => { let since = null;
  setInterval(() => {
    const busy = Browser.workers.some(w => w && w.awaited > 0), now = performance.now();
    if (busy && since === null) since = now;
    if (!busy && since !== null) { window.quillSearches.push(now - since); since = null; }
  }, 2); })();
"""


def computer_move_times(browser, server, level, moves=8):
    """How long the computer's search takes in its worker, from the page's
    request to its answer, while White passes every turn."""
    browser.open(server.url("index.html?no-music&computer=black&level=" + level))
    browser.evaluate(SEARCH_TIMER)
    browser.click(*cell_point(4, 4))
    browser.click(*cell_point(4, 4))
    for turn in range(moves):
        lines = len(browser.console)
        browser.drag((4, 4), (4, 5))
        browser.expect_console(lines + 2, timeout=30)
        if browser.console[-1].endswith("WINS!"):
            break
    times = browser.evaluate("window.quillSearches")
    print("computer's search in the browser, %s: median %.0f ms, longest %.0f ms (%d moves)"
          % (level, statistics.median(times), max(times), len(times)))


def engine_speed(browser):
    server = StaticServer(BENCH)
    try:
        browser.open(server.url("engine_speed.html"))
        lines = wait_for(lambda: (browser.pump(0.2), [line for line in browser.console
                                                      if line.startswith("all:")])[1],
                         300, "the engine's speed")
        for line in browser.console:
            print("  browser engine: " + line)
    finally:
        server.stop()


# One frame drawn whole: the page's frame, then one pixel read back, which
# waits until the GL has carried out everything the frame asked of it. Over
# `frames` frames in one task: the wall milliseconds a frame, and the main
# thread's alone (the frame's own calls, before the wait).
TIME_FRAMES = """(() => {
  const gl = %s, pixel = new Uint8Array(4);
  let busy = 0;
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  const start = performance.now();
  for (let i = 0; i < %d; ++i) {
    const before = performance.now();
    %s;
    busy += performance.now() - before;
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  }
  return [(performance.now() - start) / %d, busy / %d];
})()"""


def game_against_bare_webgl(browser, server, root, rounds=9, frames=60):
    """A frame's cost, drawn whole: the game in a crowded mid-game position,
    and in another tab a bare WebGL page drawing the same textured quads in
    one draw call (bench/web_bare.html, given the board read off the game's
    screen). Each frame is drawn and then waited for (TIME_FRAMES), so its
    time is the main thread's and the GL's, the browser's compositing and
    the display's pacing left out: with pacing off, headless chromium's
    frame rate does not follow the drawing (sixteen times the draws a frame
    took no longer), and it slows to a crawl after a few seconds. The two
    take turns, a round each, so a change in the machine's load falls on
    both; the ratios are the bare page's over the game's, the median over
    the rounds. Returns the ratios and the game's frames a second."""
    browser.open(server.url("index.html?no-music"))
    browser.click(*cell_point(4, 4))
    browser.wait_for_frames(2)
    browser.click(*cell_point(4, 4))
    for anchor, hover in MIDGAME:
        browser.drag(anchor, hover)
    browser.wait_for_frames(10)
    board = "".join(str(kind) for kind in read_board(browser.screenshot_rgb()))
    bare = browser.another_tab()
    bare_site = StaticServer(root)
    try:
        bare.open_plain(bare_site.url("bench/web_bare.html?board=" + board))
        wait_for(lambda: bare.evaluate("window.bareReady === true"), 10, "the bare page")
        browser.evaluate("Module.quillDrawEveryFrame = true")
        game_frame = TIME_FRAMES % ("GLctx", frames, "Module._quillFrame()", frames, frames)
        canvas = "document.getElementById('canvas').getContext('webgl')"
        bare_frame = TIME_FRAMES % (canvas, frames, "window.bareFrame()", frames, frames)
        pairs = []
        for _ in range(rounds):
            browser.call("Page.bringToFront")
            game = browser.evaluate(game_frame)
            bare.call("Page.bringToFront")
            pairs.append((game, bare.evaluate(bare_frame)))
        browser.evaluate("Module.quillDrawEveryFrame = false")
    finally:
        bare_site.stop()
        bare.stop()
    game_wall = statistics.median(game[0] for game, _ in pairs)
    game_busy = statistics.median(game[1] for game, _ in pairs)
    bare_wall = statistics.median(bare[0] for _, bare in pairs)
    bare_busy = statistics.median(bare[1] for _, bare in pairs)
    wall_ratio = statistics.median(bare[0] / game[0] for game, bare in pairs)
    busy_ratio = statistics.median(bare[1] / game[1] for game, bare in pairs)
    print("crowded mid-game, each frame drawn whole, %d rounds of %d frames, medians: the game "
          "%.2f ms a frame (main thread %.2f ms), a bare WebGL page of the same quads in one "
          "draw %.2f ms (main thread %.2f ms); bare over game, median of the rounds: frame time "
          "%.2f, main thread %.2f" % (rounds, frames, game_wall, game_busy, bare_wall, bare_busy,
                                      wall_ratio, busy_ratio))
    return wall_ratio, busy_ratio, 1000 / game_wall


def idle_share(browser, seconds=5.0):
    """The page's main-thread share of a core while it sits idle, from the
    DevTools protocol's performance metrics (TaskDuration over Timestamp)."""
    browser.call("Performance.enable")

    def metrics():
        return {m["name"]: m["value"] for m in browser.call("Performance.getMetrics")["metrics"]}

    time.sleep(1)
    before = metrics()
    time.sleep(seconds)
    after = metrics()
    return (after["TaskDuration"] - before["TaskDuration"]) / (after["Timestamp"] - before["Timestamp"])


def idle_pages(browser, server, node):
    """The idle share of the lobby (from a node) and of a board where nothing moves."""
    browser.open_lobby(node.page)
    lobby = idle_share(browser)
    browser.open(server.url("index.html?no-music"))
    browser.click(*cell_point(4, 4))
    browser.wait_for_frames(2)
    browser.click(*cell_point(4, 4))
    board = idle_share(browser)
    print("idle, main thread's share of a core: lobby %.1f %%, board with nothing moving %.1f %%"
          % (lobby * 100, board * 100))
    return max(lobby, board)


def desktop_frames(frame_bench):
    """The desktop's frames a second in the same crowded position, from frame_bench under Xvfb."""
    if not frame_bench or not os.path.exists(frame_bench):
        return None
    done = subprocess.run(["tests/with_xvfb.sh", frame_bench, "--only", "crowded"],
                          capture_output=True, text=True)
    for line in done.stdout.splitlines():
        match = re.search(r"crowded board \+ drag: ([\d.]+) ms a frame", line)
        if match:
            return 1000 / float(match.group(1))
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--server", default="build/test/server/quillmere-server")
    parser.add_argument("--frame-bench", default="build/bench/bench/frame_bench")
    args = parser.parse_args()
    subprocess.run(["cmake", "--build", "build/web-build", "--target", "engine_speed_web"],
                   check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, NODE_PATH="/usr/share/nodejs"))
    packed = download_size()
    server = StaticServer(SITE)
    try:
        with Browser() as browser:
            node = NodeWithPage(args.server, SITE, tempfile.mkdtemp())
            try:
                slowest_lobby = lobby_paint(browser, node, args.runs)
                idle = idle_pages(browser, server, node)
            finally:
                node.kill()
            time_to_title(browser, server, args.runs)
            frames_per_second(browser, server, "60 Hz pacing")
            wall_ratio, busy_ratio, browser_rate = game_against_bare_webgl(browser, server,
                                                                           os.getcwd())
            engine_speed(browser)
            for level in ("easy", "normal", "hard"):
                computer_move_times(browser, server, level)
        with Browser(extra_flags=["--disable-gpu-vsync", "--disable-frame-rate-limit"]) as browser:
            frames_per_second(browser, server, "pacing off")
    finally:
        server.stop()
    print()
    print("%-34s %-12s %s" % ("target", "measured", "met"))
    print("%-34s %-12s %s" % ("download <= 2 MB gzipped", "%.2f MB" % (packed / 1e6),
                              "yes" if packed <= 2e6 else "NO"))
    print("%-34s %-12s %s" % ("first lobby paint <= 1 s (slowest)", "%.0f ms" % slowest_lobby,
                              "yes" if slowest_lobby <= 1000 else "NO"))
    print("%-34s %-12s %s" % ("idle page < 10 % of a core", "%.1f %%" % (idle * 100),
                              "yes" if idle < 0.1 else "NO"))
    print("%-34s %-12s %s" % ("bare / game frame time >= 0.9", "%.2f" % wall_ratio,
                              "yes" if wall_ratio >= 0.9 else "NO"))
    print("%-34s %-12s %s" % ("bare / game main thread a frame", "%.2f" % busy_ratio, "reported"))
    desktop = desktop_frames(args.frame_bench)
    print("%-34s %-12s %s" % ("browser / desktop frames a second",
                              "%.0f / %s" % (browser_rate, "%.0f" % desktop if desktop else "-"),
                              "reported"))


if __name__ == "__main__":
    main()
