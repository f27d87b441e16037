#!/usr/bin/env python3
"""Writes main_icon.ico: the program icon MainIcon, an amber folder with a
blue arrow going down into it, at 16, 32 and 48 pixels, 32-bit (8-bit
alpha), each image stored as a PNG (Windows Vista and later draw those at
any size). Run it from this folder after changing a picture:

    python3 make_icon.py            # writes main_icon.ico
    python3 make_icon.py --png DIR  # also writes each size as DIR/main_icon_<n>.png, to look at

The picture is a list of convex polygons on a grid of 16 units; each is
scaled to the size, outlined one pixel wide (two at 48) and filled, with
8x8 samples a pixel for the slanted edges. Axis-aligned edges land on whole
pixels at every size, so the small images stay sharp.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 32, 48)  # also the order of the group: the loader picks by size
SAMPLES = 8

# Groups drawn back to front: (outline colour, fill colour, polygons). The
# outlines of a group's polygons are drawn before their fills, so a group
# reads as one shape.
PICTURE = [
    ((0x8A, 0x53, 0x00), (0xE3, 0xA2, 0x1A), [
        [(0, 0), (5, 0), (8, 3), (0, 3)],            # the folder's tab
        [(0, 3), (16, 3), (16, 15), (0, 15)],        # its back
    ]),
    ((0x0D, 0x3A, 0x8A), (0x2E, 0x74, 0xE0), [
        [(6, 0), (10, 0), (10, 6), (6, 6)],          # the arrow's shaft
        [(2, 5), (14, 5), (8, 11)],                  # its head
    ]),
    ((0x8A, 0x53, 0x00), (0xFF, 0xCC, 0x3D), [
        [(1, 8), (16, 8), (16, 15), (0, 15)],        # the folder's front
    ]),
]


def inside(polygon, x, y):
    """True when (x, y) lies inside the convex, clockwise `polygon`."""
    n = len(polygon)
    for i in range(n):
        (x0, y0), (x1, y1) = polygon[i], polygon[(i + 1) % n]
        if (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0) < 0:
            return False
    return True


def inset(polygon, d):
    """`polygon` with every edge moved `d` inwards (convex, clockwise in screen coordinates)."""
    lines = []
    n = len(polygon)
    for i in range(n):
        (x0, y0), (x1, y1) = polygon[i], polygon[(i + 1) % n]
        length = ((x1 - x0) ** 2 + (y1 - y0) ** 2) ** 0.5
        nx, ny = -(y1 - y0) / length, (x1 - x0) / length  # points inwards
        lines.append(((x0 + nx * d, y0 + ny * d), (x1 - x0, y1 - y0)))
    out = []
    for i in range(n):
        (p, r), (q, s) = lines[i - 1], lines[i]
        cross = r[0] * s[1] - r[1] * s[0]
        t = ((q[0] - p[0]) * s[1] - (q[1] - p[1]) * s[0]) / cross
        out.append((p[0] + t * r[0], p[1] + t * r[1]))
    return out


def coverage(polygon, size):
    """Per pixel, the share of its samples inside `polygon` (pixel coordinates)."""
    xs = [x for x, _ in polygon]
    ys = [y for _, y in polygon]
    cover = {}
    for py in range(max(0, int(min(ys))), min(size, int(max(ys)) + 1)):
        for px in range(max(0, int(min(xs))), min(size, int(max(xs)) + 1)):
            hits = sum(inside(polygon, px + (i + 0.5) / SAMPLES, py + (j + 0.5) / SAMPLES)
                       for j in range(SAMPLES) for i in range(SAMPLES))
            if hits:
                cover[(px, py)] = hits / SAMPLES ** 2
    return cover


def paint(pixels, cover, colour):
    """Draws `colour` over the premultiplied `pixels` with the given coverage."""
    for (x, y), a in cover.items():
        r, g, b, alpha = pixels[y][x]
        pixels[y][x] = (colour[0] * a + r * (1 - a), colour[1] * a + g * (1 - a), colour[2] * a + b * (1 - a),
                        a + alpha * (1 - a))


def render(size):
    """RGBA rows (straight alpha, 8 bits each) of the picture at `size` pixels."""
    scale = size / 16
    line = 1 if size < 48 else 2
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for outline, fill, polygons in PICTURE:
        scaled = [[(x * scale, y * scale) for x, y in p] for p in polygons]
        for p in scaled:
            paint(pixels, coverage(p, size), outline)
        for p in scaled:
            paint(pixels, coverage(inset(p, line), size), fill)
    rows = []
    for row in pixels:
        out = bytearray()
        for r, g, b, a in row:
            if a <= 0:
                out += b"\0\0\0\0"
            else:
                out += bytes(min(255, round(c / a)) for c in (r, g, b)) + bytes((round(a * 255),))
        rows.append(bytes(out))
    return rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(rows, kind):
    """The rows with PNG filter `kind` (0 to 4) applied, each led by its filter byte."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        out.append(kind)
        for i, x in enumerate(row):
            a = row[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out.append((x - predictor) & 0xFF)
        previous = row
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(rows):
    """The smallest of the five one-filter encodings, zlib at level 9."""
    size = len(rows)
    data = min((zlib.compress(filtered(rows, kind), 9) for kind in range(5)), key=len)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


# The standard 16-colour palette, by letter: the tests write icons as older
# tools did (a 16-colour bitmap and its mask) with image_bytes.
PALETTE = [("K", (0x00, 0x00, 0x00)), ("m", (0x80, 0x00, 0x00)), ("g", (0x00, 0x80, 0x00)),
           ("O", (0x80, 0x80, 0x00)), ("N", (0x00, 0x00, 0x80)), ("p", (0x80, 0x00, 0x80)),
           ("t", (0x00, 0x80, 0x80)), ("S", (0xC0, 0xC0, 0xC0)), ("G", (0x80, 0x80, 0x80)),
           ("r", (0xFF, 0x00, 0x00)), ("l", (0x00, 0xFF, 0x00)), ("Y", (0xFF, 0xFF, 0x00)),
           ("B", (0x00, 0x00, 0xFF)), ("f", (0xFF, 0x00, 0xFF)), ("a", (0x00, 0xFF, 0xFF)),
           ("W", (0xFF, 0xFF, 0xFF))]
INDEX = {letter: i for i, (letter, _) in enumerate(PALETTE)}


def image_bytes(picture, size):
    """A 16-colour icon image of `picture` (rows of palette letters, "." clear):
    BITMAPINFOHEADER, palette, 4-bit colour rows, 1-bit mask rows, both bottom-up."""
    rows = picture.strip("\n").split("\n")
    assert len(rows) == size and all(len(r) == size for r in rows), f"picture must be {size}x{size}"
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for _, (r, g, b) in PALETTE)
    colour = mask = b""
    for row in reversed(rows):
        nibbles = [0 if c == "." else INDEX[c] for c in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += line + b"\0" * (-len(line) % 4)
        line = int("".join("1" if c == "." else "0" for c in row), 2).to_bytes(size // 8, "big")
        mask += line + b"\0" * (-len(line) % 4)
    return header + palette + colour + mask


def icon_file(images):
    """An .ico file of (size, image) pairs: PNG images or image_bytes bitmaps."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        colours, bits = (0, 32) if image.startswith(b"\x89PNG") else (16, 4)
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(image), offset + len(data))
        data += image
    return directory + entries + data


if __name__ == "__main__":
    images = [(size, png(render(size))) for size in SIZES]
    here = Path(__file__).parent
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        for size, image in images:
            (Path(sys.argv[2]) / f"main_icon_{size}.png").write_bytes(image)
    out = here / "main_icon.ico"
    out.write_bytes(icon_file(images))
    print(f"{out.name}: {out.stat().st_size} bytes; images " + ", ".join(f"{s} px {len(i)}" for s, i in images))
