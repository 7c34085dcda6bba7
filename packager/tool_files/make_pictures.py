#!/usr/bin/env python3
"""Draws the tool's default pictures for packages that bring none: the
header picture (qkheader.png, 55x55, a box with alpha) and the side picture
(qkwaterm.png, 164x314, a calm gradient with the same box). Written with
zlib only, so the same script gives the same bytes everywhere.

usage: make_pictures.py OUTPUT_FOLDER
"""
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def box(x, y, left, top, size):
    """The colour of a closed box (front, top and side faces) or None."""
    u = (x - left) / size
    v = (y - top) / size
    if 0.15 <= u <= 0.7 and 0.35 <= v <= 0.9:
        return (70, 130, 200)
    if 0.15 <= u <= 0.85 and 0.15 <= v < 0.35 and u - 0.15 >= (0.35 - v) * 0.75:
        return (120, 170, 230)
    if 0.7 < u <= 0.85 and 0.2 <= v <= 0.9 and v - 0.2 >= (u - 0.7) * 0.9 - 0.13:
        return (40, 90, 160)
    return None


def header(x, y):
    colour = box(x, y, 2, 2, 51)
    return bytes(colour + (255,)) if colour else bytes((0, 0, 0, 0))


def side(x, y):
    colour = box(x, y, 32, 110, 100)
    if colour:
        return bytes(colour + (255,))
    t = y / 313
    return bytes((int(230 - 40 * t), int(238 - 30 * t), 250, 255))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "qkheader.png"), 55, 55, header)
    write_png(os.path.join(out, "qkwaterm.png"), 164, 314, side)


if __name__ == "__main__":
    main()
