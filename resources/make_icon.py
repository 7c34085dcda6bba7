#!/usr/bin/env python3
"""Writes the package's default icon: a 16x16 and a 32x32 image of a box
with a downward arrow, PNG images of four colours, one of them clear, drawn
by this script.

usage: make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

BOX = (0x2E, 0x6D, 0xB4, 0xFF)    # RGBA
LID = (0x1F, 0x4E, 0x85, 0xFF)
ARROW = (0xFF, 0xFF, 0xFF, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(size, x, y):
    """Colour at (x, y), y counted from the top."""
    u, v = x / size, y / size
    if not (0.1 <= u < 0.9 and 0.15 <= v < 0.9):
        return CLEAR
    if v < 0.3:
        return LID
    # Arrow: a shaft and a head pointing down.
    if 0.42 <= u < 0.58 and 0.35 <= v < 0.6:
        return ARROW
    if 0.6 <= v < 0.8 and abs(u - 0.5) < (0.8 - v) * 1.2:
        return ARROW
    return BOX


PALETTE = [CLEAR, BOX, LID, ARROW]


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def image(size):
    """A PNG of 2-bit palette pixels with the clear colour transparent: the
    drawing has four colours and no partial transparency, so this is exact,
    and compressed it takes a fraction of a bitmap's bytes (the icon travels
    in every package's start-up program; Windows reads PNG icon images
    since Vista)."""
    rows = b""
    for y in range(size):  # PNG rows run top-down
        row = bytearray((size * 2 + 7) // 8)
        for x in range(size):
            index = PALETTE.index(pixel(size, x, y))
            row[x // 4] |= index << (6 - 2 * (x % 4))
        rows += b"\0" + bytes(row)  # filter type 0 for every row
    palette = b"".join(bytes((r, g, b)) for r, g, b, _ in PALETTE)
    alpha = bytes(a for _, _, _, a in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 2, 3, 0, 0, 0)) +
            chunk(b"PLTE", palette) + chunk(b"tRNS", alpha) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        # PNG images are listed as 32-bit ones: the system decodes them so.
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
