# SPDX-License-Identifier: MIT
"""Playing a game to a position where nobody can win any more, for the tests
of the modes that end such games as drawn.

Engine is the real program's engine protocol (`quillmere --engine`), used as
the board: the moves a test has seen are played into it and its `showboard`
read back, so the tests need no rules of their own.

DeadGamePlayer plays White against any Black without ever losing, and destroys
halves as fast as the rules let it: a move can destroy only what its anchor
held, so it empties the fullest cell it can find. It never leaves Black a win
in one: Black wins only with a pull along White's home row between two cells
of the same column parity that each give a black half (a black disk, a black
half or a mixed disk), and a move makes at most one such cell, its anchor; so
when Black has such a pair, emptying the cell that lies in every pair stops
every win in one, and emptying a cell never makes one.
"""

import subprocess

FILES = "abcdefghi"
HALVES = {".": (0, 0), "W": (2, 0), "B": (0, 2), "M": (1, 1), "w": (1, 0), "b": (0, 1)}
BLACK_GIVERS = "BbM"


def cell_name(col, row):
    return "%s%d" % (FILES[col], 9 - row)


def parse_cell(name):
    return FILES.index(name[0]), 9 - int(name[1])


class Engine:
    """A `quillmere --engine` session, asked one command at a time."""

    def __init__(self, binary):
        self.process = subprocess.Popen([binary, "--engine"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)

    def ask(self, command):
        """The reply's text after '= '; an AssertionError for a '? ' reply."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().rstrip("\n")
        self.process.stdout.readline()  # the empty line that ends every reply
        if not reply.startswith("= "):
            raise AssertionError("%s: %s" % (command, reply))
        return reply[2:]

    def board(self):
        """(rows, side): the nine rows, top first, as strings of the notation's
        cell letters, and the side letter (w, b, x or d)."""
        text, side = self.ask("showboard").split(" ")
        return text.split("/"), side

    def replay(self, moves):
        """The board after `moves` from the opening."""
        self.ask("clear_board")
        for move in moves:
            self.ask("play " + move)
        return self.board()

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


def halves(rows):
    """(white, black): the halves of each colour on the board."""
    white = black = 0
    for row in rows:
        for cell in row:
            white += HALVES[cell][0]
            black += HALVES[cell][1]
    return white, black


class DeadGamePlayer:
    """White's move on `rows` (White to move) as (anchor, hover) cells."""

    def __init__(self, rows):
        self.rows = rows

    def kind(self, col, row):
        return self.rows[row][col]

    def black_pairs(self):
        """The pairs of Black's giving cells on White's home row (row 8)."""
        givers = [col for col in range(9) if self.kind(col, 8) in BLACK_GIVERS]
        return [(a, b) for a in givers for b in givers if a < b and (b - a) % 2 == 0]

    def emptying_move(self, col, row):
        """A drag that leaves (col, row) empty: its hover and mirror give nothing."""
        if row in (0, 8):
            # Anchor on a home row, hover on another row: only the hover gives.
            for hover_row in range(1, 8):
                for hover_col in range(9):
                    if self.kind(hover_col, hover_row) == ".":
                        return (col, row), (hover_col, hover_row)
        for dr in range(-8, 9):
            for dc in range(-8, 9):
                hover, mirror = (col + dc, row + dr), (col - dc, row - dr)
                if (dc, dr) != (0, 0) and all(0 <= v <= 8 for v in hover + mirror) and \
                        self.kind(*hover) == "." and self.kind(*mirror) == ".":
                    return (col, row), hover
        return None

    def choose(self):
        pairs = self.black_pairs()
        if pairs:
            cols = [col for pair in pairs for col in pair]
            target = max(set(cols), key=cols.count)
            return self.emptying_move(target, 8)
        white, black = halves(self.rows)
        # The fullest cell of the colour with more halves left.
        colour = 0 if white > black else 1
        best = None
        for row in range(9):
            for col in range(9):
                cell = self.kind(col, row)
                score = (HALVES[cell][colour], sum(HALVES[cell]))
                if score > (0, 0) and (best is None or score > best[0]):
                    move = self.emptying_move(col, row)
                    if move:
                        best = (score, move)
        return best[1]

    def choose_name(self):
        anchor, hover = self.choose()
        return cell_name(*anchor) + "-" + cell_name(*hover)
