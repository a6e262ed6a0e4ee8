# SPDX-License-Identifier: MIT
"""Network play over the loopback, measured with real games in real windows.

1. Delay: a host and a joiner, each in an X server of its own, take turns
   making a move with a real pointer drag. For every move the time runs from
   just before the release (the xdotool call) to the console line in the
   mover's own window and to the same line in the other window. The other
   window's figure less the own window's is what the network adds.
2. Live drag rate: a joiner holds a drag for a few seconds, the pointer
   moving all the while, against bench/net_probe, which notes when each drag
   state arrives.
3. Online delay: the same moves as 1, but the two games meet through one
   quillmere-server node on the loopback (an invite and its code), so each
   move goes from one game to the node, into its SQLite store, and on to the
   other game. Median and 99th percentile.

    tests/with_xvfb.sh is not needed: each game gets its own Xvfb.
    python3 bench/network_bench.py --binary build/bench/quillmere \
        --probe build/bench/bench/net_probe [--moves 40] \
        [--server build/bench/server/quillmere-server]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from game_driver import Game, XServer, free_udp_port, xdotool  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


class TimedGame(Game):
    """A game whose console lines come with the time they were read."""

    def _read_stdout(self):
        for line in self.process.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\n")))


def into_play(game):
    game.move_to(*game.cell_point(4, 4))
    game.click(1)
    game.click(1)


def timed_move(game, anchor, hover):
    """Drags like a player and returns the time just before the release."""
    game.move_to(*game.cell_point(*anchor))
    xdotool("mousedown", 1, display=game.display)
    hx, hy = game.cell_point(*hover)
    game.move_to(hx, hy)
    released = time.monotonic()
    xdotool("mouseup", 1, display=game.display)
    return released


def start(binary, servers, args, cls=TimedGame, env=None):
    server = XServer()
    servers.append(server)
    return cls(binary, ROOT, args=["--no-music", *args], display=server.display, env=env)


def measure_delay(binary, moves):
    servers, games = [], []
    try:
        port = free_udp_port()
        host = start(binary, servers, ["--host=%d" % port])
        games.append(host)
        joiner = start(binary, servers, ["--join=127.0.0.1:%d" % port])
        games.append(joiner)
        return play_timed(host, joiner, moves)
    finally:
        for game in games:
            game.kill()
        for server in servers:
            server.stop()


def measure_online_delay(binary, server_binary, moves):
    servers, games = [], []
    folder = tempfile.mkdtemp()
    node = subprocess.Popen([server_binary, "--listen=127.0.0.1:0",
                             "--database=" + os.path.join(folder, "games.db")],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = "ws://" + re.search(r"listening on (\S+)", node.stdout.readline()).group(1)
        white = start(binary, servers, ["--online=" + url, "--invite", "--side=white"],
                      env={"XDG_STATE_HOME": os.path.join(folder, "white")})
        games.append(white)
        deadline = time.monotonic() + 10
        while "--code=" not in white.stderr_text and time.monotonic() < deadline:
            time.sleep(0.05)
        code = white.stderr_text.split("--code=")[1].split()[0]
        black = start(binary, servers, ["--online=" + url, "--code=" + code],
                      env={"XDG_STATE_HOME": os.path.join(folder, "black")})
        games.append(black)
        while "the game begins" not in white.stderr_text and time.monotonic() < deadline:
            time.sleep(0.05)
        return play_timed(white, black, moves)
    finally:
        for game in games:
            game.kill()
        for server in servers:
            server.stop()
        node.kill()
        node.wait()
        shutil.rmtree(folder)


def play_timed(host, joiner, moves):
    """Moves alternately in each window: (release -> own line, release -> other line) in ms."""
    into_play(host)
    into_play(joiner)
    own, other = [], []
    for i in range(moves):
        mover, watcher = (host, joiner) if i % 2 == 0 else (joiner, host)
        released = timed_move(mover, (4, 4), (4, 5))  # empties pulled: never a win
        mine_at, mine = mover.lines.get(timeout=10)
        theirs_at, theirs = watcher.lines.get(timeout=10)
        assert mine == theirs, (mine, theirs)
        own.append((mine_at - released) * 1000)
        other.append((theirs_at - released) * 1000)
        time.sleep(0.1)
    return own, other


def measure_rate(binary, probe_binary, hold_seconds):
    servers = []
    probe = subprocess.Popen([probe_binary], stdout=subprocess.PIPE, text=True)
    joiner = None
    try:
        port = int(probe.stdout.readline().split()[1])
        joiner = start(binary, servers, ["--join=127.0.0.1:%d" % port])
        into_play(joiner)
        time.sleep(0.5)  # White's move arrives
        joiner.move_to(*joiner.cell_point(4, 4))
        xdotool("mousedown", 1, display=joiner.display)
        ends = [joiner.cell_point(1, 4), joiner.cell_point(7, 4)]
        deadline = time.monotonic() + hold_seconds
        i = 0
        while time.monotonic() < deadline:
            joiner.move_to(*ends[i % 2])
            i += 1
        joiner.move_to(*joiner.cell_point(4, 4))
        xdotool("mouseup", 1, display=joiner.display)  # on its anchor: no move
        time.sleep(0.2)
        joiner.key("Escape")
        joiner.wait_exit()
        return probe.stdout.read().strip()
    finally:
        probe.kill()
        if joiner:
            joiner.kill()
        for server in servers:
            server.stop()


def summary(name, values):
    values = sorted(values)
    quartile = len(values) // 4
    p99 = values[min(len(values) - 1, int(round(0.99 * (len(values) - 1))))]
    return ("%-42s median %6.1f ms   quartiles %6.1f – %6.1f ms   p99 %6.1f   min %6.1f   "
            "max %6.1f" % (name, statistics.median(values), values[quartile],
                           values[-1 - quartile], p99, values[0], values[-1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--moves", type=int, default=40)
    parser.add_argument("--hold", type=float, default=4.0)
    parser.add_argument("--server", help="quillmere-server: also measure online play")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if args.server:
        own, other = measure_online_delay(binary, os.path.abspath(args.server), args.moves)
        print("online: %d moves through one node on the loopback" % len(own))
        print(summary("release -> line in the mover's window", own))
        print(summary("release -> line in the other window", other))
        print(summary("the node's part (other - own)", [b - a for a, b in zip(own, other)]))
    own, other = measure_delay(binary, args.moves)
    print("%d moves, alternately in each window" % len(own))
    print(summary("release -> line in the mover's window", own))
    print(summary("release -> line in the other window", other))
    print(summary("the network's part (other - own)", [b - a for a, b in zip(own, other)]))
    print("live drag, held %.0f s: %s" % (args.hold, measure_rate(binary, os.path.abspath(
        args.probe), args.hold)))


if __name__ == "__main__":
    main()
