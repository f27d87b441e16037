#!/usr/bin/env python3
"""Writes main_icon.ico: the program icon MainIcon, a yellow folder with a blue
arrow pointing into it, as two 16-colour images (32x32 and 16x16, 4 bits per
pixel, one plane). Run it from this folder after changing a picture:

    python3 make_icon.py
"""
import struct
from pathlib import Path

# The standard 16-colour palette; a picture names its colours by these letters.
PALETTE = [
    ("K", (0x00, 0x00, 0x00)),  # black
    ("m", (0x80, 0x00, 0x00)),  # maroon
    ("g", (0x00, 0x80, 0x00)),  # green
    ("O", (0x80, 0x80, 0x00)),  # olive
    ("N", (0x00, 0x00, 0x80)),  # navy
    ("p", (0x80, 0x00, 0x80)),  # purple
    ("t", (0x00, 0x80, 0x80)),  # teal
    ("S", (0xC0, 0xC0, 0xC0)),  # silver
    ("G", (0x80, 0x80, 0x80)),  # grey
    ("r", (0xFF, 0x00, 0x00)),  # red
    ("l", (0x00, 0xFF, 0x00)),  # lime
    ("Y", (0xFF, 0xFF, 0x00)),  # yellow
    ("B", (0x00, 0x00, 0xFF)),  # blue
    ("f", (0xFF, 0x00, 0xFF)),  # fuchsia
    ("a", (0x00, 0xFF, 0xFF)),  # aqua
    ("W", (0xFF, 0xFF, 0xFF)),  # white
]
INDEX = {letter: i for i, (letter, _) in enumerate(PALETTE)}
TRANSPARENT = "."

ICON_32 = """
..............NNNNN.............
..............NBBBN.............
..............NBBBN.............
..............NBBBN.............
..............NBBBN.............
..............NBBBN.............
..KKKKKKKKK...NBBBN.............
.KYYYYYYYYYK..NBBBN.............
KYWWWWWWWWYYK.NBBBN.............
KYWYYYYYYYYYKKNBBBNKKKKKKKKKK...
KYWYYYYYYYNNNNNBBBNNNNNYYYYYYK..
KYWYYYYYYYYNBBBBBBBBBNYYYYYYYOK.
KYWYYYYYYYYYNBBBBBBBNYYYYYYYYOK.
KYWYYYYYYYYYYNBBBBBNYYYYYYYYYOK.
KYWYYYYYYYYYYYNBBBNYYYYYYYYYYOK.
KYWYYYYYYYYYYYYNBNYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYNYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
KYOOOOOOOOOOOOOOOOOOOOOOOOOOOOK.
.KKKKKKKKKKKKKKKKKKKKKKKKKKKKKK.
................................
................................
................................
"""

ICON_16 = """
.......NNN......
.......NBN......
.KKKK..NBN......
KYWWYKKNBNKKKK..
KWYYYYNNBNNYYYK.
KWYYYYYNBNYYYOK.
KWYYYYYYNYYYYOK.
KWYYYYYYYYYYYOK.
KWYYYYYYYYYYYOK.
KWYYYYYYYYYYYOK.
KWYYYYYYYYYYYOK.
KWYYYYYYYYYYYOK.
KOOOOOOOOOOOOOK.
.KKKKKKKKKKKKKK.
................
................
"""


def rows_of(picture, size):
    rows = [line for line in picture.strip("\n").split("\n")]
    assert len(rows) == size and all(len(r) == size for r in rows), f"picture must be {size}x{size}"
    return rows


def image_bytes(picture, size):
    """One icon image: BITMAPINFOHEADER, palette, 4-bit colour rows, 1-bit mask rows (both bottom-up)."""
    rows = rows_of(picture, size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for _, (r, g, b) in PALETTE)
    colour = b""
    mask = b""
    for row in reversed(rows):
        nibbles = [0 if c == TRANSPARENT else INDEX[c] for c in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += line + b"\0" * (-len(line) % 4)
        bits = 0
        for c in row:
            bits = (bits << 1) | (1 if c == TRANSPARENT else 0)
        line = bits.to_bytes(size // 8, "big")
        mask += line + b"\0" * (-len(line) % 4)
    return header + palette + colour + mask


def icon_file(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset + len(data))
        data += image
    return directory + entries + data


if __name__ == "__main__":
    images = [(32, image_bytes(ICON_32, 32)), (16, image_bytes(ICON_16, 16))]
    out = Path(__file__).with_name("main_icon.ico")
    out.write_bytes(icon_file(images))
    print(f"{out.name}: {out.stat().st_size} bytes")
