#!/usr/bin/env python3
"""Writes the sample package's payload: ten firmware images for two devices
of the Norvik line, a controller and a sensor hub. Every image begins with
a 64-byte header (magic "NVFW", type, version, load address, body size,
body CRC-32, build number, device, name, header CRC-32); the bodies have the
shapes of real ones: Thumb-like code built from a library of recurring
routines, sparse FPGA configuration frames, calibration tables of smooth
curves, key/value defaults, and encrypted (random-looking) parts, padded
with the flash's erased value 0xFF. Beside them, the release notes as plain
text (the final page offers to show them). The same script gives the same
bytes.

usage: make_payload.py OUTPUT_FOLDER
"""
import hashlib
import math
import os
import random
import struct
import sys
import zlib

HEADER_SIZE = 64

# name, type, version, load address, size, body recipe
IMAGES = [
    ("controller/nv7200_bootloader_v2.3.1.bin", 1, (2, 3, 1), 0x08000000, 131072, "boot"),
    ("controller/nv7200_config_defaults.img", 5, (4, 8, 0), 0x080F0000, 65536, "config"),
    ("controller/nv7200_app_v4.8.0.bin", 2, (4, 8, 0), 0x08020000, 3145728, "app"),
    ("controller/nv7200_fpga_v1.12.0.bit", 3, (1, 12, 0), 0x00000000, 2192012, "fpga"),
    ("controller/nv7200_radio_v7.2.4.bin", 4, (7, 2, 4), 0x00100000, 786432, "encrypted"),
    ("sensor-hub/sh30_boot_v1.4.0.bin", 1, (1, 4, 0), 0x00000000, 262144, "boot"),
    ("sensor-hub/sh30_app_v3.1.7.bin", 2, (3, 1, 7), 0x00040000, 5242880, "app"),
    ("sensor-hub/sh30_recovery_v3.1.0.img", 8, (3, 1, 0), 0x00400000, 3896176, "recovery"),
    ("sensor-hub/sh30_dsp_coeffs_v2.0.5.bin", 6, (2, 0, 5), 0x20010000, 524288, "table"),
    ("sensor-hub/sh30_calibration.dat", 7, (1, 0, 0), 0x20030000, 98304, "calibration"),
]

RELEASE_NOTES = "RELEASE-NOTES.txt"

NOTES = """Norvik firmware bundle 2024.2 - release notes
==============================================

Controller NV7200
- Bootloader 2.3.1: verifies the application image before every start.
- Application 4.8.0: faster bus recovery after a power dip; new defaults.
- FPGA 1.12.0: timing closure at the full sample rate.
- Radio 7.2.4: encrypted image; flash it with the updater only.

Sensor hub SH30
- Boot 1.4.0, application 3.1.7, recovery 3.1.0.
- DSP coefficients 2.0.5 and a fresh calibration table.

Flash the images of one device together: the bootloader first, then the
application and its companions.
"""

DEVICES = {"controller": b"NV7200-CTL", "sensor-hub": b"SH30-HUB"}


def random_bytes(seed, size):
    return hashlib.shake_256(seed.encode()).digest(size)


class CodeLibrary:
    """Routines of a Thumb-like instruction set: a skewed vocabulary of
    halfwords, literal pools, a return at the end of each routine."""

    def __init__(self, rng, count):
        vocabulary = [rng.getrandbits(16) for _ in range(700)]
        weights = [1.0 / (i + 8) for i in range(len(vocabulary))]
        self.routines = []
        for _ in range(count):
            halfwords = rng.choices(vocabulary, weights, k=rng.randrange(12, 240))
            body = struct.pack("<%dH" % len(halfwords), *halfwords) + b"\x70\x47"  # bx lr
            if rng.random() < 0.4:
                body += b"".join(struct.pack("<I", 0x08000000 | rng.getrandbits(18) << 2)
                                 for _ in range(rng.randrange(1, 6)))
            self.routines.append(body)
        self.weights = [1.0 / (i + 3) for i in range(count)]

    def code(self, rng, size):
        parts = []
        total = 0
        while total < size:
            routine = bytearray(rng.choices(self.routines, self.weights)[0])
            # Call sites and constants differ between copies of a routine.
            for _ in range(rng.randrange(0, 3)):
                at = rng.randrange(0, len(routine) - 1) & ~1
                routine[at:at + 2] = struct.pack("<H", 0xF000 | rng.getrandbits(11))
            parts.append(bytes(routine))
            total += len(routine)
        return b"".join(parts)[:size]


def vector_table(rng, load, entries):
    return struct.pack("<%dI" % entries, load + 0x20000,
                       *[(load + 0x400 + rng.getrandbits(14) * 2) | 1 for _ in range(entries - 1)])


def padded(data, size):
    return data[:size] + b"\xFF" * (size - len(data))


def body_boot(rng, library, name, load, size):
    code = vector_table(rng, load, 64) + library.code(rng, size * 45 // 100)
    return padded(code, size)


def body_app(rng, library, name, load, size):
    strings = b"".join(b"%s: %s\x00" % (word, word.upper()) for word in
                       (b"init", b"sensor timeout", b"link up", b"link down", b"watchdog",
                        b"calibration loaded", b"flash write", b"update pending"))
    code = vector_table(rng, load, 96) + library.code(rng, size * 86 // 100)
    resources = random_bytes(name + "/assets", size // 20)  # compressed assets
    return padded(code + strings * 64 + resources, size)


def body_fpga(rng, library, name, load, size):
    frame_words = 101
    frames = []
    sync = struct.pack(">I", 0xAA995566)
    total = 0
    address = 0
    while total < size:
        words = [0] * frame_words
        for _ in range(rng.randrange(0, 6)):
            words[rng.randrange(frame_words)] = 1 << rng.randrange(32)
        frame = struct.pack(">II", 0x30004000 | frame_words, address) + struct.pack(">%dI" % frame_words, *words)
        frames.append(frame)
        total += len(frame)
        address += 1
    return (sync + b"".join(frames))[:size]


def body_encrypted(rng, library, name, load, size):
    return random_bytes(name, size)


def body_recovery(rng, library, name, load, size):
    kernel = vector_table(rng, load, 64) + library.code(rng, size * 70 // 100)
    filesystem = random_bytes(name + "/rootfs", size * 18 // 100)
    return padded(kernel + filesystem, size)


def body_table(rng, library, name, load, size):
    values = []
    taps = size // 2
    for i in range(taps):
        t = i / 512.0
        v = 12000 * math.sin(t * 0.9) * math.exp(-((i % 4096) / 4096.0)) + rng.randrange(-6, 7)
        values.append(int(v))
    return struct.pack("<%dh" % taps, *values)[:size]


def body_calibration(rng, library, name, load, size):
    records = []
    total = 0
    channel = 0
    while total < size:
        points = [int(1000 + 40 * channel + 3.5 * k + rng.randrange(-2, 3)) for k in range(32)]
        record = struct.pack("<HH32H", channel, 0x0101, *points)
        records.append(record)
        total += len(record)
        channel += 1
    return padded(b"".join(records), size)


def body_config(rng, library, name, load, size):
    keys = ["net.dhcp", "net.mtu", "net.vlan", "radio.channel", "radio.power", "log.level",
            "sensor.rate", "sensor.filter", "ui.language", "update.window", "time.zone"]
    lines = []
    for i in range(900):
        key = "%s.%d" % (rng.choice(keys), i % 17)
        lines.append(("%s=%d\n" % (key, rng.randrange(0, 5000))).encode())
    return padded(b"".join(lines), size)


RECIPES = {
    "boot": body_boot, "app": body_app, "fpga": body_fpga, "encrypted": body_encrypted,
    "recovery": body_recovery, "table": body_table, "calibration": body_calibration,
    "config": body_config,
}


def image(library, index, name, kind, version, load, size, recipe):
    rng = random.Random(1000 + index)
    body = RECIPES[recipe](rng, library, name, load, size - HEADER_SIZE)
    device = DEVICES[name.split("/")[0]]
    short = os.path.splitext(os.path.basename(name))[0].encode()[:12]
    flags = 1 if recipe == "encrypted" else 0
    header = struct.pack("<4sHHHH4BIII I16s12s", b"NVFW", 1, HEADER_SIZE, kind, flags,
                         version[0], version[1], version[2], 0, load, len(body),
                         zlib.crc32(body) & 0xFFFFFFFF, 20240000 + index * 37, device, short)
    header += struct.pack("<I", zlib.crc32(header) & 0xFFFFFFFF)
    assert len(header) == HEADER_SIZE
    return header + body


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    library = CodeLibrary(random.Random(7200), 1800)
    for index, (name, kind, version, load, size, recipe) in enumerate(IMAGES):
        data = image(library, index, name, kind, version, load, size, recipe)
        assert len(data) == size, name
        path = os.path.join(out, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    # CRLF, so that every Windows editor shows the lines.
    with open(os.path.join(out, RELEASE_NOTES), "wb") as f:
        f.write(NOTES.replace("\n", "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
