#!/usr/bin/env python3
"""Draws the sample package's pictures: the wizard's header picture
(qkheader.png, 55x55, with alpha), its side picture (qkwaterm.png,
164x314) and the package icon (16, 32, 48 and 256 pixels). Everything is
drawn here, supersampled for smooth edges, and written with zlib only, so
the same script gives the same bytes on every machine.

usage: make_artwork.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4


class Canvas:
    """An RGBA canvas of floats (0..1) at SUPERSAMPLE times the final size."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.w = width * SUPERSAMPLE
        self.h = height * SUPERSAMPLE
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.w * self.h)]

    def blend(self, x, y, colour, alpha):
        if not (0 <= x < self.w and 0 <= y < self.h) or alpha <= 0:
            return
        p = self.px[y * self.w + x]
        a = alpha * colour[3]
        out_a = a + p[3] * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (colour[i] * a + p[i] * p[3] * (1 - a)) / out_a
        p[3] = out_a

    def fill(self, inside, colour_at, box=None):
        """Paints every sample whose centre `inside` accepts; the colour may
        depend on the position (gradients)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        s = SUPERSAMPLE
        for sy in range(max(0, int(y0 * s)), min(self.h, int(math.ceil(y1 * s)))):
            y = (sy + 0.5) / s
            for sx in range(max(0, int(x0 * s)), min(self.w, int(math.ceil(x1 * s)))):
                x = (sx + 0.5) / s
                if inside(x, y):
                    colour = colour_at(x, y)
                    self.blend(sx, sy, colour, 1.0)

    def rounded_rect(self, x0, y0, x1, y1, radius, colour_at):
        def inside(x, y):
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2

        self.fill(inside, colour_at, (x0, y0, x1, y1))

    def circle(self, cx, cy, r, colour_at, hole=0.0):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            return hole ** 2 <= d <= r ** 2

        self.fill(inside, colour_at, (cx - r, cy - r, cx + r, cy + r))

    def line(self, points, width, colour):
        """A polyline of constant width with round joints."""
        half = width / 2
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            length2 = dx * dx + dy * dy or 1e-9

            def inside(x, y, ax=ax, ay=ay, dx=dx, dy=dy, length2=length2):
                t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
                return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half

            box = (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half)
            self.fill(inside, lambda x, y: colour, box)

    def pixels(self):
        """Box-filtered down to the final size, premultiplied while averaging."""
        s = SUPERSAMPLE
        rows = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                r = g = b = a = 0.0
                for sy in range(y * s, y * s + s):
                    base = sy * self.w + x * s
                    for p in self.px[base:base + s]:
                        r += p[0] * p[3]
                        g += p[1] * p[3]
                        b += p[2] * p[3]
                        a += p[3]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                a /= s * s
                row += bytes(int(round(max(0.0, min(1.0, v)) * 255)) for v in (r, g, b, a))
            rows.append(bytes(row))
        return rows


def hex_colour(text, alpha=1.0):
    v = int(text.lstrip("#"), 16)
    return ((v >> 16) / 255, ((v >> 8) & 0xFF) / 255, (v & 0xFF) / 255, alpha)


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


NAVY = hex_colour("#0B2545")
DEEP = hex_colour("#13315C")
TEAL = hex_colour("#1B7F8C")
CYAN = hex_colour("#7FDBE8")
SILVER = hex_colour("#C9D3DD")
SILVER_DARK = hex_colour("#8B99A8")
CHIP_TOP = hex_colour("#2D3E50")
CHIP_BOTTOM = hex_colour("#151F2B")
DIE = hex_colour("#3FA7B5")
DIE_LIGHT = hex_colour("#9EE6EE")


def draw_chip(c, cx, cy, size, pins_per_side):
    """A square package with pins on four sides and a glowing die."""
    half = size / 2
    pin_len = size * 0.16
    pin_w = size * 0.55 / (pins_per_side * 1.6)
    body = half - pin_len
    step = (2 * body * 0.8) / pins_per_side
    for i in range(pins_per_side):
        offset = -body * 0.8 + step * (i + 0.5)
        # Pins: top, bottom, left, right.
        for x0, y0, x1, y1 in (
            (cx + offset - pin_w / 2, cy - half, cx + offset + pin_w / 2, cy - body + 1),
            (cx + offset - pin_w / 2, cy + body - 1, cx + offset + pin_w / 2, cy + half),
            (cx - half, cy + offset - pin_w / 2, cx - body + 1, cy + offset + pin_w / 2),
            (cx + body - 1, cy + offset - pin_w / 2, cx + half, cy + offset + pin_w / 2),
        ):
            c.rounded_rect(x0, y0, x1, y1, pin_w * 0.3,
                           lambda x, y, y0=y0, y1=y1: mix(SILVER, SILVER_DARK,
                                                          (y - y0) / max(y1 - y0, 1e-6)))
    c.rounded_rect(cx - body, cy - body, cx + body, cy + body, size * 0.07,
                   lambda x, y: mix(CHIP_TOP, CHIP_BOTTOM, (y - (cy - body)) / (2 * body)))
    die = body * 0.52
    c.rounded_rect(cx - die, cy - die, cx + die, cy + die, size * 0.04,
                   lambda x, y: mix(DIE_LIGHT, DIE, ((x - cx + die) + (y - cy + die)) / (4 * die)))
    # Orientation mark in the package's corner.
    c.circle(cx - body * 0.72, cy - body * 0.72, size * 0.035, lambda x, y: SILVER)


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    dots_per_metre = 3780  # 96 dpi
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"pHYs", struct.pack(">IIB", dots_per_metre, dots_per_metre, 1))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
    return png


def header_picture():
    c = Canvas(55, 55)
    draw_chip(c, 27.5, 27.5, 50, 4)
    return c


def side_picture():
    width, height = 164, 314
    c = Canvas(width, height)
    c.fill(lambda x, y: True,
           lambda x, y: mix(mix(NAVY, DEEP, y / height), TEAL, max(0.0, (y / height - 0.45) * 1.4)))
    trace = hex_colour("#7FDBE8", 0.30)
    pad = hex_colour("#B8F0F6", 0.55)
    # Traces leave the chip in every direction and bend at 45 degrees.
    chip_x, chip_y = 82, 196
    routes = [
        [(58, 178), (58, 120), (30, 92), (30, 24)],
        [(70, 178), (70, 132), (96, 106), (96, 40)],
        [(94, 178), (94, 140), (128, 106), (128, 60)],
        [(106, 178), (106, 150), (146, 110), (146, 14)],
        [(58, 214), (58, 250), (24, 284), (24, 314)],
        [(82, 220), (82, 300)],
        [(106, 214), (106, 246), (140, 280), (140, 314)],
        [(60, 190), (20, 190), (8, 178), (8, 140)],
        [(104, 202), (150, 202), (160, 212)],
        [(0, 60), (44, 60), (62, 42), (62, 0)],
    ]
    for route in routes:
        c.line(route, 1.6, trace)
        end = route[-1] if route[-1][1] not in (0, 314) and route[-1][0] not in (0, 160) else route[0]
        c.circle(end[0], end[1], 3.2, lambda x, y: pad, hole=1.4)
    for x, y in ((30, 24), (96, 40), (128, 60), (8, 140), (24, 284), (140, 314 - 30)):
        c.circle(x, y, 3.2, lambda x, y: pad, hole=1.4)
    # A faint via grid behind everything else.
    dot = hex_colour("#FFFFFF", 0.07)
    for gy in range(10, height, 16):
        for gx in range(10, width, 16):
            c.circle(gx, gy, 0.8, lambda x, y: dot)
    draw_chip(c, chip_x, chip_y, 62, 5)
    # Light falling from the top left.
    c.fill(lambda x, y: True,
           lambda x, y: (1, 1, 1, max(0.0, 0.10 - ((x / width) ** 2 + (y / height) ** 2) * 0.12)))
    return c


def icon_entry(size):
    c = Canvas(size, size)
    draw_chip(c, size / 2, size / 2, size * 0.98, 3 if size <= 32 else 4)
    return c.pixels()


def write_icon(path, sizes):
    images = []
    for size in sizes:
        rows = icon_entry(size)
        if size >= 256:
            raw = b"".join(b"\x00" + row for row in rows)
            ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)

            def chunk(kind, data):
                body = kind + data
                return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

            data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
                    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        else:
            # A 32-bit DIB, bottom-up, BGRA, then an AND mask that alpha overrides.
            header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
            pixels = b"".join(
                bytes(v for i in range(0, len(row), 4) for v in (row[i + 2], row[i + 1], row[i], row[i + 3]))
                for row in reversed(rows))
            mask_row = ((size + 31) // 32) * 4
            data = header + pixels + b"\x00" * (mask_row * size)
        images.append((size, data))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    with open(path, "wb") as f:
        f.write(directory + body)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    header = header_picture()
    write_png(os.path.join(out, "qkheader.png"), header.width, header.height, header.pixels())
    side = side_picture()
    write_png(os.path.join(out, "qkwaterm.png"), side.width, side.height, side.pixels())
    write_icon(os.path.join(out, "norvik-firmware.ico"), [16, 32, 48, 256])


if __name__ == "__main__":
    main()
