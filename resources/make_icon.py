#!/usr/bin/env python3
"""Writes the package's default icon: a 16x16 and a 32x32 image of a box
with a downward arrow, 16-colour images with a transparency mask, drawn by
this script.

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


PALETTE = [CLEAR, BOX, LID, ARROW]


def image(size):
    """A 4-bit palette image with its AND mask: the drawing has four colours
    and no partial transparency, so this is exact at a sixth of the 32-bit
    size (the icon travels in every package's start-up program)."""
    colour_rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    colour_stride = ((size * 4 + 31) // 32) * 4
    for y in reversed(range(size)):  # DIB rows run bottom-up
        indices = [PALETTE.index(pixel(size, x, y)) for x in range(size)]
        row = bytearray(colour_stride)
        mask = bytearray(mask_stride)
        for x, index in enumerate(indices):
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if index == 0:  # transparent: the screen shows through
                mask[x // 8] |= 0x80 >> (x % 8)
        colour_rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b, _ in PALETTE)
    palette += bytes(4 * (16 - len(PALETTE)))
    bits = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(bits), 0, 0, 16, 0)
    return header + palette + bits


def main():
    sizes = (16, 32)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
