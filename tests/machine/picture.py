"""Pictures to look at: a terminal's screen drawn in the screen's own font, and QEMU's screendumps, as PNG files.

Run as a program, it draws what a terminal printed, escape sequences and all, such as `tmux capture-pane -e -p`:
    tmux capture-pane -e -p -t run | python3 -m tests.machine.picture terminal.png
"""

import re
import struct
import sys
import zlib
from pathlib import Path

import pyte

GLYPHS = Path(__file__).resolve().parents[2] / "build/firmware/generated/firmware_core/devices/screen/glyphs.inc"
CELL_WIDTH, CELL_HEIGHT = 8, 16

# The sixteen colours of a text console, by pyte's names.
PALETTE = {
    "black": (0, 0, 0), "blue": (0, 0, 170), "green": (0, 170, 0), "cyan": (0, 170, 170), "red": (170, 0, 0),
    "magenta": (170, 0, 170), "brown": (170, 85, 0), "white": (170, 170, 170), "brightblack": (85, 85, 85),
    "brightblue": (85, 85, 255), "brightgreen": (85, 255, 85), "brightcyan": (85, 255, 255),
    "brightred": (255, 85, 85), "brightmagenta": (255, 85, 255), "brightyellow": (255, 255, 85),
    "brightwhite": (255, 255, 255),
}
BRIGHTER = {"black": "brightblack", "blue": "brightblue", "green": "brightgreen", "cyan": "brightcyan",
            "red": "brightred", "magenta": "brightmagenta", "brown": "brightyellow", "white": "brightwhite"}


def glyphs():
    """{character: 16 rows of 8 pixels}, from the table that the build makes of the screen's font."""
    table = GLYPHS.read_text()
    return {chr(int(code)): [int(row) for row in rows.split(",") if row]
            for code, rows in re.findall(r"\{(\d+), \{([\d,]+)\}\}", table)}


def colour(name, default, bold=False):
    if name == "default":
        name = default
    if bold and name in BRIGHTER:
        name = BRIGHTER[name]
    if re.fullmatch(r"[0-9a-fA-F]{6}", name):
        return tuple(bytes.fromhex(name))
    return PALETTE.get(name, PALETTE[default])


def png(width, height, pixels):
    """An RGB picture, pixels being 3 bytes each, row after row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + pixels[3 * width * y:3 * width * (y + 1)] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def draw_terminal(screen):
    """PNG bytes of a pyte screen; a character that the font lacks is a box."""
    font = glyphs()
    missing = [0xFF] + [0x81] * 14 + [0xFF]
    width, height = screen.columns * CELL_WIDTH, screen.lines * CELL_HEIGHT
    pixels = bytearray(3 * width * height)
    for row in range(screen.lines):
        for column in range(screen.columns):
            cell = screen.buffer[row][column]
            front, back = colour(cell.fg, "white", cell.bold), colour(cell.bg, "black")
            if cell.reverse:
                front, back = back, front
            if screen.cursor.y == row and screen.cursor.x == column and not screen.cursor.hidden:
                front, back = back, front
            bitmap = font.get(cell.data, missing) if cell.data != " " else [0] * CELL_HEIGHT
            for y, bits in enumerate(bitmap):
                start = 3 * ((row * CELL_HEIGHT + y) * width + column * CELL_WIDTH)
                pixels[start:start + 3 * CELL_WIDTH] = b"".join(
                    bytes(front if bits & (0x80 >> x) else back) for x in range(CELL_WIDTH))
    return png(width, height, bytes(pixels))


def ppm_to_png(data):
    header = re.match(rb"P6\s(\d+)\s(\d+)\s255\s", data)
    return png(int(header[1]), int(header[2]), data[header.end():])


if __name__ == "__main__":
    text = sys.stdin.read()
    lines = text.split("\n")
    terminal = pyte.Screen(80, max(25, len(lines)))
    pyte.Stream(terminal).feed(text.replace("\n", "\r\n").removesuffix("\r\n"))
    terminal.cursor.hidden = True
    Path(sys.argv[1]).write_bytes(draw_terminal(terminal))
