#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draw all of Quillmere's artwork.

Run from the repository root:

    /usr/bin/python3 tools/make_artwork.py              # game images and menu icons
    /usr/bin/python3 tools/make_artwork.py --no-icons   # game images only

It writes the game's textures into images/ and the desktop menu icons into
images/icons/: PNG files from 16 to 256 pixels, and the same icon as a
scalable SVG file drawn with the same shapes and colours.  Every PNG is drawn
at four times the final size and reduced with a Lanczos filter for smooth
edges.  The random texture uses a fixed seed, so every run produces the same
files.

Debian packages needed: python3-pil and fonts-dejavu-core.
"""

import argparse
import functools
import math
import os
import random

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

# --- Sizes -----------------------------------------------------------------

SS = 4                      # supersampling factor
BOARD_CELLS = 9
PANEL_SIZE = 512            # title screen, instructions, board
PIECE_SIZE = 128            # pieces and cell marks
ICON_SIZES = (16, 32, 48, 64, 128, 256)
ICON_MARGIN = 0.04          # the icon's tile: margin, corner radius and edge,
ICON_CORNER = 0.18          # as fractions of the icon's size
ICON_EDGE = 0.025
ICON_DISK = 0.70            # the mixed piece on the tile, as a fraction of the size
ICON_CELLS = 3              # the tile shows the board's top left 3x3 cells
DISK_RADIUS = 62 / 64       # disk radius as a fraction of half the image
OUTLINE_WIDTH = 0.045       # piece outline, as a fraction of the disk radius
SEED = 9

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(REPO_ROOT, "images")
ICON_DIR = os.path.join(OUT_DIR, "icons")

# --- Fonts -----------------------------------------------------------------

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SERIF_BOLD = "DejaVuSerif-Bold.ttf"
SERIF_ITALIC = "DejaVuSerif-Italic.ttf"
SANS = "DejaVuSans.ttf"
SANS_BOLD = "DejaVuSans-Bold.ttf"

# --- Palette ---------------------------------------------------------------

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
OPAQUE_WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)

IVORY = (238, 232, 216)
EBONY = (36, 35, 41)
PIECE_OUTLINE = (46, 38, 32)

WOOD_LIGHT = (200, 154, 101)
WOOD_DARK = (174, 127, 80)
WOOD_GRAIN_DEPTH = 0.13     # how much darker the grain streaks are
BOARD_VIGNETTE = 0.10       # darkening towards the board's outer edge
GRID_LINE = (48, 28, 14, 175)

HOVER_MARK = (255, 186, 36)     # hover and mirror cells
ANCHOR_MARK = (34, 168, 222)    # anchor cell
HOVER_TINT, ANCHOR_TINT = 26, 32  # alpha of the tint inside the marks
MARK_EDGE = (40, 22, 8, 150)

NIGHT_TOP = (9, 14, 30)
NIGHT_HORIZON = (38, 62, 88)
WATER_NEAR = (8, 13, 26)
GOLD_LIGHT = (255, 232, 150)
GOLD_DARK = (206, 140, 34)
MOONLIGHT = (214, 226, 238)

PARCHMENT = (244, 237, 221)
PARCHMENT_EDGE = (222, 206, 176)
INK = (38, 30, 24)
INK_SOFT = (92, 72, 54)
INK_ACCENT = (142, 70, 24)

# Each kind of piece: its coloured parts (colour, side of the disk) and the
# outline of its shape ("both" is the whole disk).
PIECE_PARTS = {
    "white": ((IVORY, "both"),),
    "black": ((EBONY, "both"),),
    "mixed": ((IVORY, "left"), (EBONY, "right")),
    "half_white": ((IVORY, "left"),),
    "half_black": ((EBONY, "right"),),
}
PIECE_SHAPES = {"white": "both", "black": "both", "mixed": "both",
                "half_white": "left", "half_black": "right"}
PIECE_FILES = {
    "white": "white_disk.png",
    "black": "black_disk.png",
    "mixed": "half_disk.png",
    "half_white": "half_white_disk.png",
    "half_black": "half_black_disk.png",
}


# --- Small helpers ---------------------------------------------------------

def load_font(name, px):
    """A DejaVu font whose size is px pixels of the final (reduced) image."""
    return ImageFont.truetype(os.path.join(FONT_DIR, name), round(px * SS))


def mix(a, b, t):
    """Blend colour a towards colour b by t (0..1)."""
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def reduce(img, size):
    """Reduce a supersampled square image to its final size."""
    return img.resize((size, size), Image.LANCZOS)


def cell_edges(size):
    """Pixel positions of the 10 cell boundaries across a board of this size."""
    return [round(size * k / BOARD_CELLS) for k in range(BOARD_CELLS + 1)]


def vertical_gradient(width, height, top, bottom):
    """An RGB image fading from colour top to colour bottom."""
    strip = Image.new("RGB", (1, 256))
    strip.putdata([mix(top, bottom, i / 255) for i in range(256)])
    return strip.resize((width, height), Image.BICUBIC)


def paste_centered(canvas, img, centre):
    """Alpha-composite img onto canvas with its centre at centre."""
    x = round(centre[0] - img.width / 2)
    y = round(centre[1] - img.height / 2)
    canvas.alpha_composite(img, (x, y))


def save(img, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.convert("RGBA").save(path, optimize=True)
    print(f"wrote {os.path.relpath(path, REPO_ROOT)} ({img.width}x{img.height})")


# --- Pieces ----------------------------------------------------------------

def piece_light(u, v):
    """Signed lighting (-1 dark .. +1 bright) of a turned disk at (u, v),
    coordinates in disk radii: a flat face, a groove and a bevelled edge,
    lit from the upper left."""
    r = math.hypot(u, v)
    toward_light = -(0.55 * u + 0.83 * v)
    face, groove = 0.72, 0.05
    if r < face - groove:
        light = 0.10 * toward_light
    elif r < face:
        light = -0.14
    else:
        t = (r - face) / (1 - face)
        light = 0.50 * math.sin(t * math.pi / 2) * toward_light / r - 0.12 * t
    sheen = math.exp(-((u + 0.36) ** 2 + (v + 0.40) ** 2) / 0.09)
    return light + 0.28 * sheen


@functools.lru_cache(maxsize=None)
def shaded_disk_body(px, base):
    """A px-square RGB image shaded as a disk of colour base (no mask).
    Cached: callers only read it."""
    centre = px / 2
    radius = centre * DISK_RADIUS
    pixels = []
    for y in range(px):
        v = (y + 0.5 - centre) / radius
        for x in range(px):
            u = (x + 0.5 - centre) / radius
            light = piece_light(u, v)
            target = WHITE if light > 0 else BLACK
            pixels.append(mix(base, target, min(1.0, abs(light))))
    body = Image.new("RGB", (px, px))
    body.putdata(pixels)
    return body


def disk_box(px):
    centre = px / 2
    radius = centre * DISK_RADIUS
    return (centre - radius, centre - radius, centre + radius, centre + radius)


def half_mask(px, side):
    """An L mask of the whole disk ('both') or of its 'left' or 'right' half."""
    mask = Image.new("L", (px, px), 0)
    draw = ImageDraw.Draw(mask)
    if side == "both":
        draw.ellipse(disk_box(px), fill=255)
    else:
        start, end = (90, 270) if side == "left" else (270, 90)
        draw.pieslice(disk_box(px), start, end, fill=255)
    return mask


def outline_layer(px, side):
    """The dark outline around the whole disk or around one half."""
    layer = Image.new("RGBA", (px, px), CLEAR)
    draw = ImageDraw.Draw(layer)
    width = max(1, round(px / 2 * DISK_RADIUS * OUTLINE_WIDTH))
    if side == "both":
        draw.ellipse(disk_box(px), outline=PIECE_OUTLINE, width=width)
    else:
        start, end = (90, 270) if side == "left" else (270, 90)
        draw.pieslice(disk_box(px), start, end, outline=PIECE_OUTLINE, width=width)
    return layer


def render_piece(kind, px):
    """A hard-edged px-square RGBA piece, meant to be reduced afterwards."""
    piece = Image.new("RGBA", (px, px), CLEAR)
    for colour, side in PIECE_PARTS[kind]:
        piece.paste(shaded_disk_body(px, colour), mask=half_mask(px, side))
    # Keep the outline inside the piece's own shape, so that a half piece
    # leaves the other half fully transparent.
    shape = PIECE_SHAPES[kind]
    outline = outline_layer(px, shape)
    outline.putalpha(ImageChops.multiply(outline.getchannel("A"), half_mask(px, shape)))
    piece.alpha_composite(outline)
    return piece


def footprint(px, side):
    """A hard L mask at the final size: the disk grown by one pixel (room for
    its smooth edge), cut exactly at the diameter for a half piece."""
    centre = px / 2
    reach = centre * DISK_RADIUS + 1
    mask = Image.new("L", (px, px), 0)
    mask.putdata([
        255 if math.hypot(x + 0.5 - centre, y + 0.5 - centre) <= reach
        and (side == "both" or (x < centre) == (side == "left")) else 0
        for y in range(px) for x in range(px)])
    return mask


def make_piece(kind):
    """A piece at its final size; the filter's faint spill beyond the shape
    is trimmed so the margin, and a half piece's other half, stay clear."""
    piece = reduce(render_piece(kind, PIECE_SIZE * SS), PIECE_SIZE)
    alpha = ImageChops.multiply(piece.getchannel("A"),
                                footprint(PIECE_SIZE, PIECE_SHAPES[kind]))
    piece.putalpha(alpha)
    return piece


# --- Cell marks ------------------------------------------------------------

def cell_mark_layer(px, colour, tint_alpha):
    """A rounded frame along the cell edge with a faint tint inside."""
    scale = px / PIECE_SIZE
    inset, width, radius = 4 * scale, 7 * scale, 20 * scale
    edge = 1.2 * scale
    box = (inset, inset, px - 1 - inset, px - 1 - inset)
    outer = tuple(c + d for c, d in zip(box, (-edge, -edge, edge, edge)))

    layer = Image.new("RGBA", (px, px), CLEAR)
    ImageDraw.Draw(layer).rounded_rectangle(box, radius, fill=colour + (tint_alpha,))
    frame = Image.new("RGBA", (px, px), CLEAR)
    draw = ImageDraw.Draw(frame)
    draw.rounded_rectangle(outer, radius + edge, outline=MARK_EDGE,
                           width=round(width + 2 * edge))
    draw.rounded_rectangle(box, radius, outline=colour + (240,), width=round(width))
    layer.alpha_composite(frame)
    return layer


def draw_corner_ticks(img, scale):
    """White L-shaped brackets in the four corners of a square image; the
    top-left one covers pixel (0, 0), from which the game takes the colour
    of its drag line."""
    length, thick, edge = round(24 * scale), round(5 * scale), max(1, round(scale))
    size = img.width
    draw = ImageDraw.Draw(img)
    for flip_x in (False, True):
        for flip_y in (False, True):
            def rect(x0, y0, x1, y1, fill):
                if flip_x:
                    x0, x1 = size - 1 - x1, size - 1 - x0
                if flip_y:
                    y0, y1 = size - 1 - y1, size - 1 - y0
                draw.rectangle((x0, y0, x1, y1), fill=fill)
            # a thin dark edge on the inner side, then the white bracket
            rect(thick, thick, length - 1 + edge, thick - 1 + edge, MARK_EDGE)
            rect(thick, thick, thick - 1 + edge, length - 1 + edge, MARK_EDGE)
            rect(0, 0, length - 1, thick - 1, OPAQUE_WHITE)
            rect(0, 0, thick - 1, length - 1, OPAQUE_WHITE)


def hover_mark_layer(px):
    return cell_mark_layer(px, HOVER_MARK, HOVER_TINT)


def anchor_mark_layer(px):
    return cell_mark_layer(px, ANCHOR_MARK, ANCHOR_TINT)


def make_hover_mark():
    return reduce(hover_mark_layer(PIECE_SIZE * SS), PIECE_SIZE)


def make_anchor_mark():
    # The corner brackets are drawn at the final size so that pixel (0, 0)
    # comes out exactly opaque white.
    mark = reduce(anchor_mark_layer(PIECE_SIZE * SS), PIECE_SIZE)
    draw_corner_ticks(mark, 1)
    return mark


# --- Board -----------------------------------------------------------------

def streak_noise(size, rng, across, along):
    """L noise of long soft streaks running horizontally: 'across' random
    values down the image, 'along' values along each streak."""
    small = Image.new("L", (along, across))
    small.putdata([rng.randrange(256) for _ in range(along * across)])
    return small.resize((size, size), Image.BICUBIC)


def wood_grain(size, rng):
    """Soft wood-like grain in 0..255, with the streaks running horizontally."""
    coarse = streak_noise(size, rng, 70, 5)
    fine = streak_noise(size, rng, 260, 9)
    grain = Image.blend(coarse, fine, 0.4)
    return ImageChops.multiply(grain, grain).point(lambda g: min(255, g * 2))


def wood_panel(size, tone, grain):
    """An RGB panel of the given tone, darkened where the grain is strong."""
    light = Image.new("RGB", (size, size), mix(tone, WHITE, 0.03))
    dark = Image.new("RGB", (size, size), mix(tone, BLACK, WOOD_GRAIN_DEPTH))
    return Image.composite(dark, light, grain)


def vignette(img, depth):
    """Darken an RGB image gently towards its edges."""
    size = img.width
    ramp = Image.radial_gradient("L").resize((size, size), Image.BICUBIC)
    ramp = ramp.point(lambda g: round(255 * depth * (g / 255) ** 2.2))
    return Image.composite(Image.new("RGB", img.size, BLACK), img, ramp)


def make_background():
    """Warm parquet: cells alternate in tone and in grain direction."""
    rng = random.Random(SEED)
    size = PANEL_SIZE
    grain = wood_grain(size, rng)
    light = wood_panel(size, WOOD_LIGHT, grain)
    dark = wood_panel(size, WOOD_DARK, wood_grain(size, rng).transpose(Image.ROTATE_90))
    board = light.copy()
    edges = cell_edges(size)
    for row in range(BOARD_CELLS):
        for col in range(BOARD_CELLS):
            if (row + col) % 2:
                box = (edges[col], edges[row], edges[col + 1], edges[row + 1])
                board.paste(dark.crop(box), box)
    return vignette(board, BOARD_VIGNETTE).convert("RGBA")


def make_grid():
    """2-pixel lines on every cell boundary, the outer edge included; drawn
    directly at the final size so everything else stays fully transparent."""
    size = PANEL_SIZE
    grid = Image.new("RGBA", (size, size), CLEAR)
    draw = ImageDraw.Draw(grid)
    for edge in cell_edges(size):
        first = min(max(edge - 1, 0), size - 2)
        draw.rectangle((first, 0, first + 1, size - 1), fill=GRID_LINE)
        draw.rectangle((0, first, size - 1, first + 1), fill=GRID_LINE)
    return grid


def board_cell(px, tone, radius=0):
    """A single wood cell (for pictograms) with a thin dark edge."""
    cell = Image.new("RGBA", (px, px), CLEAR)
    draw = ImageDraw.Draw(cell)
    draw.rounded_rectangle((0, 0, px - 1, px - 1), radius, fill=tone + (255,),
                           outline=GRID_LINE[:3] + (255,), width=max(1, px // 24))
    return cell


# --- Text ------------------------------------------------------------------

def text_mask(size, text, font, xy, anchor="ms"):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).text(xy, text, font=font, fill=255, anchor=anchor)
    return mask


def fitted_font(name, text, max_width, px):
    """The largest font (up to px) in which text fits within max_width."""
    while px > 8:
        font = load_font(name, px)
        if font.getlength(text) <= max_width * SS:
            return font
        px -= 1
    return load_font(name, px)


def parse_rich(text):
    """Split text into (word, bold, glued) triples.  *Stars* mark bold spans;
    a glued word (such as punctuation right after a bold span) follows the
    previous word without a space."""
    words = []
    chunks = text.split("*")
    for i, chunk in enumerate(chunks):
        glued = i > 0 and not chunks[i - 1][-1:].isspace() and not chunk[:1].isspace()
        for word in chunk.split():
            words.append((word, i % 2 == 1, glued and bool(words)))
            glued = False
    return words


def draw_rich(draw, xy, text, fonts, width, line_height, fill, bold_fill):
    """Word-wrap text with *bold* spans inside width; return the y below it."""
    regular, bold = fonts
    space = regular.getlength(" ")
    x0, y = xy
    x = x0
    for word, is_bold, glued in parse_rich(text):
        font = bold if is_bold else regular
        w = font.getlength(word)
        if glued:
            x -= space
        elif x > x0 and x + w > x0 + width:
            x, y = x0, y + line_height
        draw.text((x, y), word, font=font, fill=bold_fill if is_bold else fill,
                  anchor="ls")
        x += w + space
    return y + line_height


# --- Title screen ----------------------------------------------------------

def night_and_mere(size, horizon):
    """Night sky above a still lake; returns an RGBA image."""
    sky = vertical_gradient(size, horizon, NIGHT_TOP, NIGHT_HORIZON)
    water = vertical_gradient(size, size - horizon, mix(NIGHT_HORIZON, BLACK, 0.35),
                              WATER_NEAR)
    scene = Image.new("RGB", (size, size))
    scene.paste(sky, (0, 0))
    scene.paste(water, (0, horizon))
    scene = scene.convert("RGBA")

    rng = random.Random(SEED + 1)
    glints = Image.new("RGBA", (size, size), CLEAR)
    draw = ImageDraw.Draw(glints)
    for _ in range(70):
        y = horizon + rng.uniform(0.02, 1.0) ** 1.6 * (size - horizon)
        x = rng.uniform(0.05, 0.95) * size
        half = rng.uniform(0.01, 0.05) * size
        alpha = round(rng.uniform(18, 50) * (1 - (y - horizon) / (size - horizon)))
        draw.line((x - half, y, x + half, y), fill=MOONLIGHT + (alpha,),
                  width=max(1, SS))
    for _ in range(90):
        x, y = rng.uniform(0, size), rng.uniform(0, horizon * 0.9)
        r = rng.choice((0.5, 0.7, 1.0)) * SS
        alpha = rng.randrange(60, 200)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=MOONLIGHT + (alpha,))
    draw.line((0, horizon, size, horizon), fill=MOONLIGHT + (60,), width=SS)
    scene.alpha_composite(glints)
    return scene


def golden_title(size, text, font, baseline):
    """The title in a gold gradient with a soft dark shadow, on a clear layer."""
    mask = text_mask((size, size), text, font, (size / 2, baseline))
    top, bottom = mask.getbbox()[1], mask.getbbox()[3]
    gold = Image.new("RGB", (size, size), GOLD_DARK)
    gold.paste(vertical_gradient(size, bottom - top, GOLD_LIGHT, GOLD_DARK), (0, top))
    layer = Image.new("RGBA", (size, size), CLEAR)
    glow = mask.filter(ImageFilter.GaussianBlur(18 * SS)).point(lambda a: a * 0.35)
    layer.paste(Image.new("RGBA", (size, size), GOLD_DARK + (255,)), (0, 0), glow)
    shadow = mask.filter(ImageFilter.GaussianBlur(3 * SS)).point(lambda a: a * 0.8)
    layer.paste(Image.new("RGBA", (size, size), (0, 0, 0, 255)), (SS, 2 * SS), shadow)
    layer.paste(gold.convert("RGBA"), (0, 0), mask)
    return layer


def reflection(layer, line, depth, strength):
    """The part of layer above y=line mirrored below it, fading and rippling."""
    size = layer.width
    flipped = layer.crop((0, line - depth, size, line)).transpose(Image.FLIP_TOP_BOTTOM)
    fade = vertical_gradient(size, depth, (255,) * 3, BLACK).convert("L")
    fade = fade.point(lambda a: round(a * strength))
    flipped.putalpha(ImageChops.multiply(flipped.getchannel("A"), fade))
    rippled = Image.new("RGBA", flipped.size, CLEAR)
    for y in range(depth):
        shift = round(math.sin(y / (3.2 * SS)) * 1.2 * SS * (0.3 + y / depth))
        rippled.paste(flipped.crop((0, y, size, y + 1)), (shift, y))
    out = Image.new("RGBA", layer.size, CLEAR)
    out.paste(rippled, (0, line))
    return out


def piece_row(kinds, cell_px, piece_px):
    """A strip of wood cells with a piece (or nothing) on each."""
    strip = Image.new("RGBA", (cell_px * len(kinds), cell_px), CLEAR)
    for i, kind in enumerate(kinds):
        tone = WOOD_LIGHT if i % 2 == 0 else WOOD_DARK
        strip.alpha_composite(board_cell(cell_px, tone), (i * cell_px, 0))
        if kind:
            paste_centered(strip, render_piece(kind, piece_px),
                           (i * cell_px + cell_px / 2, cell_px / 2))
    frame = ImageDraw.Draw(strip)
    frame.rectangle((0, 0, strip.width - 1, strip.height - 1),
                    outline=GRID_LINE[:3] + (255,), width=SS * 2)
    return strip


def make_titlescreen():
    size = PANEL_SIZE * SS
    horizon = 232 * SS
    scene = night_and_mere(size, horizon)

    title_font = fitted_font(SERIF_BOLD, "Quillmere", 452, 84)
    title = golden_title(size, "Quillmere", title_font, horizon - 14 * SS)
    scene.alpha_composite(reflection(title, horizon, 90 * SS, 0.45))
    scene.alpha_composite(title)

    draw = ImageDraw.Draw(scene)
    draw.text((size / 2, 82 * SS), "a game of halves and mirrors",
              font=load_font(SERIF_ITALIC, 19), fill=MOONLIGHT, anchor="ms")

    kinds = ("half_white", "white", "mixed", "black", "half_black")
    strip = piece_row(kinds, 62 * SS, 52 * SS)
    shadow = Image.new("RGBA", (strip.width + 40 * SS, strip.height + 40 * SS), CLEAR)
    ImageDraw.Draw(shadow).rectangle((20 * SS, 24 * SS, shadow.width - 20 * SS,
                                      shadow.height - 16 * SS), fill=(0, 0, 0, 150))
    shadow = shadow.filter(ImageFilter.GaussianBlur(8 * SS))
    paste_centered(scene, shadow, (size / 2, 372 * SS))
    paste_centered(scene, strip, (size / 2, 368 * SS))

    draw.text((size / 2, 462 * SS), "Click to begin", font=load_font(SANS_BOLD, 24),
              fill=GOLD_LIGHT, anchor="ms")
    return reduce(scene, PANEL_SIZE)


# --- Instructions ----------------------------------------------------------

BODY_PX = 14
LINE_PX = 17
MARGIN_PX = 22

MOVE_TEXT = ("Press on an *anchor* cell, drag to a *hover* cell and release. "
             "The *mirror* cell lies opposite the hover, straight through the anchor.")
GIVE_TEXT = "The hover and the mirror each give the anchor at most one half:"
GIVE_RULES = (
    ("white", "A *whole disk* gives a half of its colour and keeps the other half."),
    ("half_black", "A *single half* gives itself, and its cell empties."),
    ("mixed", "A *mixed disk* gives the colour the other side gives, or your own "
              "colour if the other side gives nothing or is mixed too. "
              "It keeps its other half."),
    (None, "An *empty cell* gives nothing."),
)
RESULT_TEXT = ("The anchor becomes the disk made of the halves given, "
               "replacing whatever it held.")
HOME_TEXT = ("With the anchor on a *home row* (top or bottom) and the hover on "
             "another row, only the hover cell gives.")
START_TEXT = ("*White* starts on the bottom row and moves first; "
              "*Black* starts on the top row.")
WIN_TEXT = ("A whole white disk on the top row wins for *White*; "
            "a whole black disk on the bottom row wins for *Black*.")


def move_diagram(cell_px):
    """Three cells in a row: hover, anchor, mirror, with their marks and labels."""
    kinds = ("black", None, "half_white")
    strip = piece_row(kinds, cell_px, round(cell_px * 0.8))
    marks = (hover_mark_layer(cell_px), anchor_mark_layer(cell_px),
             hover_mark_layer(cell_px))
    for i, mark in enumerate(marks):
        strip.alpha_composite(mark, (i * cell_px, 0))
    anchor_mark = Image.new("RGBA", (cell_px, cell_px), CLEAR)
    draw_corner_ticks(anchor_mark, cell_px / PIECE_SIZE)
    strip.alpha_composite(anchor_mark, (cell_px, 0))
    return strip


def draw_labels(draw, left, top, cell_px, font):
    for i, label in enumerate(("hover", "anchor", "mirror")):
        draw.text((left + (i + 0.5) * cell_px, top), label, font=font,
                  fill=INK_SOFT, anchor="mt")


def pictogram(kind, cell_px):
    tile = board_cell(cell_px, WOOD_LIGHT, radius=cell_px // 6)
    if kind:
        paste_centered(tile, render_piece(kind, round(cell_px * 0.84)),
                       (cell_px / 2, cell_px / 2))
    return tile


def make_instructions():
    size = PANEL_SIZE * SS
    page = Image.new("RGBA", (size, size), PARCHMENT + (255,))
    draw = ImageDraw.Draw(page)
    border = 8 * SS
    draw.rectangle((border, border, size - 1 - border, size - 1 - border),
                   outline=PARCHMENT_EDGE, width=2 * SS)

    fonts = (load_font(SANS, BODY_PX), load_font(SANS_BOLD, BODY_PX))
    line = LINE_PX * SS
    left = MARGIN_PX * SS
    width = size - 2 * left
    gap = 6 * SS

    def paragraph(text, y, x=left, w=width, fill=INK, bold_fill=INK):
        return draw_rich(draw, (x, y), text, fonts, w, line, fill, bold_fill) + gap

    draw.text((left, 44 * SS), "How to play", font=load_font(SERIF_BOLD, 26),
              fill=INK_ACCENT, anchor="ls")
    draw.line((left, 54 * SS, size - left, 54 * SS), fill=PARCHMENT_EDGE, width=2 * SS)

    cell = 44 * SS
    diagram_top = 66 * SS
    diagram = move_diagram(cell)
    diagram_left = size - left - diagram.width
    page.alpha_composite(diagram, (diagram_left, diagram_top))
    draw_labels(draw, diagram_left, diagram_top + cell + 3 * SS, cell, load_font(SANS, 12))

    y = paragraph(MOVE_TEXT, 80 * SS, w=diagram_left - left - 14 * SS,
                  bold_fill=INK_ACCENT)
    y = max(y, diagram_top + cell + 36 * SS)
    y = paragraph(GIVE_TEXT, y)

    icon = 22 * SS
    indent = icon + 10 * SS
    for kind, text in GIVE_RULES:
        page.alpha_composite(pictogram(kind, icon), (left + 4 * SS, round(y - 16 * SS)))
        y = max(paragraph(text, y, x=left + indent, w=width - indent),
                y + icon + 2 * SS)

    for text in (RESULT_TEXT, HOME_TEXT, START_TEXT):
        y = paragraph(text, y)
    y = paragraph(WIN_TEXT, y, bold_fill=INK_ACCENT)

    footer = size - 24 * SS
    draw.line((left, footer - 22 * SS, size - left, footer - 22 * SS),
              fill=PARCHMENT_EDGE, width=2 * SS)
    draw.text((left, footer), "Escape quits", font=fonts[0], fill=INK_SOFT, anchor="ls")
    draw.text((size - left, footer), "Click to begin", font=load_font(SANS_BOLD, 16),
              fill=INK_ACCENT, anchor="rs")
    last_baseline = y - line - gap
    if last_baseline > footer - 30 * SS:
        print(f"warning: instructions text runs into the footer "
              f"(last line at y={last_baseline / SS:.0f})")
    return reduce(page, PANEL_SIZE)


# --- Menu icons ------------------------------------------------------------

def make_icon_master():
    """The menu icon at 4x its largest size: a mixed disk on a rounded tile."""
    size = max(ICON_SIZES) * SS
    margin, radius = size * ICON_MARGIN, size * ICON_CORNER
    tile = Image.new("RGBA", (size, size), CLEAR)
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).rounded_rectangle((margin, margin, size - margin, size - margin),
                                           radius, fill=255)
    wood = make_background().convert("RGB").resize((size, size), Image.BICUBIC)
    wood = wood.crop((0, 0, size // ICON_CELLS, size // ICON_CELLS)).resize((size, size),
                                                                          Image.BICUBIC)
    tile.paste(wood, (0, 0), mask)

    draw = ImageDraw.Draw(tile)
    draw.rounded_rectangle((margin, margin, size - margin, size - margin), radius,
                           outline=GRID_LINE[:3] + (255,), width=round(size * ICON_EDGE))
    paste_centered(tile, render_piece("mixed", round(size * ICON_DISK)), (size / 2, size / 2))
    return tile


def make_icons():
    master = make_icon_master()
    return {px: reduce(master, px) for px in ICON_SIZES}


# --- Scalable icon -----------------------------------------------------------
#
# The same icon as the PNG files, in SVG shapes every icon renderer draws
# (no filters, no clipping): the wood by striped gradients, the piece's
# lighting by gradients over its two halves.

SVG_SIZE = 256


def hex_colour(rgb):
    return "#%02x%02x%02x" % tuple(rgb)


def grain_stops(rng, tone, count):
    """Gradient stops that streak a wood tone as the board's grain does."""
    light = mix(tone, WHITE, 0.03)
    dark = mix(tone, BLACK, WOOD_GRAIN_DEPTH)
    stops = []
    for i in range(count + 1):
        depth = min(1.0, 2 * rng.random() ** 2 * rng.random())
        stops.append('<stop offset="%.3f" stop-color="%s"/>'
                     % (i / count, hex_colour(mix(light, dark, depth))))
    return "".join(stops)


def svg_number(x):
    return ("%.2f" % x).rstrip("0").rstrip(".")


def make_icon_svg():
    """The menu icon as an SVG document, drawn on a 256-unit square."""
    rng = random.Random(SEED)
    size = SVG_SIZE
    n = svg_number
    margin, corner = size * ICON_MARGIN, size * ICON_CORNER
    edge = size * ICON_EDGE
    cell = size / ICON_CELLS
    centre = size / 2
    radius = size * ICON_DISK / 2 * DISK_RADIUS
    outline = radius * OUTLINE_WIDTH
    # Towards the light, upper left, as the pieces are lit.
    lx, ly = -0.55, -0.83
    bright = (centre + lx * radius, centre + ly * radius)
    dim = (centre - lx * radius, centre - ly * radius)

    def light_gradient(name, stops):
        return ('<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" '
                'x2="%s" y2="%s">%s</linearGradient>'
                % (name, n(bright[0]), n(bright[1]), n(dim[0]), n(dim[1]), stops))

    def face(colour):
        return ('<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
                % (hex_colour(mix(colour, WHITE, 0.10)), hex_colour(mix(colour, BLACK, 0.10))))

    inner = margin + edge / 2
    tile_box = 'x="%s" y="%s" width="%s" height="%s" rx="%s"' % (
        n(inner), n(inner), n(size - 2 * inner), n(size - 2 * inner), n(corner - edge / 2))
    # The dark cells of the 3x3 corner of the board: those beside the middle one.
    dark_cells = []
    for row in range(ICON_CELLS):
        for col in range(ICON_CELLS):
            if (row + col) % 2:
                x0, y0 = max(col * cell, inner), max(row * cell, inner)
                x1 = min((col + 1) * cell, size - inner)
                y1 = min((row + 1) * cell, size - inner)
                dark_cells.append('<rect x="%s" y="%s" width="%s" height="%s" '
                                  'fill="url(#wood-dark)"/>'
                                  % (n(x0), n(y0), n(x1 - x0), n(y1 - y0)))
    # The board darkens towards its edge; the tile is its top left corner.
    board_centre = size * ICON_CELLS / 2
    vignette = "".join('<stop offset="%s" stop-opacity="%s"/>'
                       % (n(t), "%.3f" % (BOARD_VIGNETTE * t ** 2.2))
                       for t in (0, 0.25, 0.5, 0.625, 0.75, 0.875, 1))
    sheen = (centre - 0.36 * radius, centre - 0.40 * radius)

    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- SPDX-License-Identifier: MIT -->",
        "<!-- Quillmere's menu icon, drawn by tools/make_artwork.py. -->",
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (size, size, size, size),
        "<defs>",
        '<linearGradient id="wood-light" gradientUnits="userSpaceOnUse" x1="0" y1="0" '
        'x2="0" y2="%d">%s</linearGradient>' % (size, grain_stops(rng, WOOD_LIGHT, 40)),
        '<linearGradient id="wood-dark" gradientUnits="userSpaceOnUse" x1="0" y1="0" '
        'x2="%d" y2="0">%s</linearGradient>' % (size, grain_stops(rng, WOOD_DARK, 40)),
        '<radialGradient id="vignette" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s">'
        '%s</radialGradient>' % (n(board_centre), n(board_centre), n(board_centre), vignette),
        light_gradient("ivory", face(IVORY)),
        light_gradient("ebony", face(EBONY)),
        light_gradient("bevel", '<stop offset="0" stop-color="#fff" stop-opacity="0.40"/>'
                                '<stop offset="0.5" stop-color="#000" stop-opacity="0.06"/>'
                                '<stop offset="1" stop-color="#000" stop-opacity="0.40"/>'),
        '<radialGradient id="sheen" gradientUnits="userSpaceOnUse" cx="%s" cy="%s" r="%s">'
        '<stop offset="0" stop-color="#fff" stop-opacity="0.28"/>'
        '<stop offset="0.6" stop-color="#fff" stop-opacity="0.10"/>'
        '<stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient>'
        % (n(sheen[0]), n(sheen[1]), n(radius * 0.5)),
        "</defs>",
        '<rect %s fill="url(#wood-light)"/>' % tile_box,
        *dark_cells,
        '<rect %s fill="url(#vignette)"/>' % tile_box,
        '<rect %s fill="none" stroke="%s" stroke-width="%s"/>'
        % (tile_box, hex_colour(GRID_LINE[:3]), n(edge)),
        '<path d="M %s %s A %s %s 0 0 0 %s %s Z" fill="url(#ivory)"/>'
        % (n(centre), n(centre - radius), n(radius), n(radius), n(centre), n(centre + radius)),
        '<path d="M %s %s A %s %s 0 0 1 %s %s Z" fill="url(#ebony)"/>'
        % (n(centre), n(centre - radius), n(radius), n(radius), n(centre), n(centre + radius)),
        '<circle cx="%s" cy="%s" r="%s" fill="none" stroke="#000" stroke-opacity="0.14" '
        'stroke-width="%s"/>' % (n(centre), n(centre), n(radius * 0.695), n(radius * 0.05)),
        '<circle cx="%s" cy="%s" r="%s" fill="none" stroke="url(#bevel)" stroke-width="%s"/>'
        % (n(centre), n(centre), n(radius * 0.86), n(radius * 0.28)),
        '<circle cx="%s" cy="%s" r="%s" fill="url(#sheen)"/>'
        % (n(sheen[0]), n(sheen[1]), n(radius * 0.5)),
        '<circle cx="%s" cy="%s" r="%s" fill="none" stroke="%s" stroke-width="%s"/>'
        % (n(centre), n(centre), n(radius - outline / 2), hex_colour(PIECE_OUTLINE), n(outline)),
        "</svg>",
        ""])


def save_text(text, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"wrote {os.path.relpath(path, REPO_ROOT)}")


# --- Main ------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-icons", action="store_true",
                        help="skip the desktop menu icons")
    args = parser.parse_args()

    save(make_titlescreen(), os.path.join(OUT_DIR, "titlescreen.png"))
    save(make_instructions(), os.path.join(OUT_DIR, "instructions.png"))
    save(make_background(), os.path.join(OUT_DIR, "background.png"))
    save(make_grid(), os.path.join(OUT_DIR, "grid.png"))
    for kind in PIECE_FILES:
        save(make_piece(kind), os.path.join(OUT_DIR, PIECE_FILES[kind]))
    save(make_hover_mark(), os.path.join(OUT_DIR, "overlay1.png"))
    save(make_anchor_mark(), os.path.join(OUT_DIR, "overlay2.png"))
    if not args.no_icons:
        for px, icon in make_icons().items():
            save(icon, os.path.join(ICON_DIR, f"quillmere-{px}.png"))
        save_text(make_icon_svg(), os.path.join(ICON_DIR, "quillmere.svg"))


if __name__ == "__main__":
    main()
