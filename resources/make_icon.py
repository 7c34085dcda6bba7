#!/usr/bin/env python3
"""Writes the package's default icon: a 16x16 and a 32x32 image of a box
with a downward arrow, 32-bit colour with alpha, drawn by this script.

usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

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


def image(size):
    rows = []
    for y in reversed(range(size)):  # DIB rows run bottom-up
        row = b"".join(bytes((b, g, r, a)) for r, g, b, a in
                       (pixel(size, x, y) for x in range(size)))
        rows.append(row)
    colour = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # alpha decides; the AND mask stays clear
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def main():
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
