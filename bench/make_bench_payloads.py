#!/usr/bin/env python3
"""Writes the benchmark's payload sets; the same seeds give the same bytes.

  firmware25  ten firmware images, 25 MB in all, in the shapes of the
              sample's images (code, FPGA frames, tables, encrypted parts),
              and a solid-groups file that makes four solid blocks of them.
  images500   four large disk images, 500 MB in all, assembled from 1 MiB
              extents: code, encrypted or already compressed data, erased
              flash, text-like tables and zeroed free space.

usage: make_bench_payloads.py SET OUTPUT_FOLDER
Writes OUTPUT_FOLDER/payload/... and, for firmware25, OUTPUT_FOLDER/groups.txt.
"""
import hashlib
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples"))
import make_payload  # noqa: E402  (the sample's image recipes)

MB = 1000 * 1000
MIB = 1024 * 1024

FIRMWARE25 = [
    ("gateway/gw9_bootloader_v5.0.2.bin", 1, (5, 0, 2), 0x08000000, 393216, "boot"),
    ("gateway/gw9_app_v9.4.1.bin", 2, (9, 4, 1), 0x08040000, 3145728, "app"),
    ("gateway/gw9_fpga_v2.7.0.bit", 3, (2, 7, 0), 0x00000000, 1048576, "fpga"),
    ("gateway/gw9_modem_v11.2.0.bin", 4, (11, 2, 0), 0x00200000, 8138752, "encrypted"),
    ("gateway/gw9_config_defaults.img", 5, (9, 4, 0), 0x080F0000, 65536, "config"),
    ("gateway/gw9_recovery_v9.0.0.img", 8, (9, 0, 0), 0x00400000, 4194304, "recovery"),
    ("sensor-hub/sh40_app_v3.9.2.bin", 2, (3, 9, 2), 0x00040000, 2160640, "app"),
    ("sensor-hub/sh40_radio_v2.2.8.bin", 4, (2, 2, 8), 0x00100000, 5242880, "encrypted"),
    ("sensor-hub/sh40_dsp_coeffs_v1.3.0.bin", 6, (1, 3, 0), 0x20010000, 524288, "table"),
    ("sensor-hub/sh40_calibration.dat", 7, (1, 0, 0), 0x20030000, 98304, "calibration"),
]
FIRMWARE25_GROUPS = [
    ["gateway/gw9_bootloader_v5.0.2.bin", "gateway/gw9_app_v9.4.1.bin",
     "gateway/gw9_config_defaults.img"],
    ["gateway/gw9_fpga_v2.7.0.bit", "gateway/gw9_modem_v11.2.0.bin"],
    ["gateway/gw9_recovery_v9.0.0.img"],
    ["sensor-hub/sh40_app_v3.9.2.bin", "sensor-hub/sh40_radio_v2.2.8.bin",
     "sensor-hub/sh40_dsp_coeffs_v1.3.0.bin", "sensor-hub/sh40_calibration.dat"],
]

IMAGES500 = [
    ("images/system.img", 200 * MB, 11),
    ("images/vendor.img", 150 * MB, 12),
    ("images/userdata.img", 100 * MB, 13),
    ("images/boot.img", 50 * MB, 14),
]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_groups(out, groups):
    with open(os.path.join(out, "groups.txt"), "w", encoding="utf-8") as f:
        f.write("\n\n".join("\n".join(g) for g in groups) + "\n")


def make_firmware25(out):
    library = make_payload.CodeLibrary(random.Random(9400), 2400)
    for index, (name, kind, version, load, size, recipe) in enumerate(FIRMWARE25):
        rng = random.Random(5000 + index)
        body = make_payload.RECIPES[recipe](rng, library, name, load, size)
        write(os.path.join(out, "payload", *name.split("/")), body[:size])
    write_groups(out, FIRMWARE25_GROUPS)


def extent_pool(seed):
    """Distinct 1 MiB extents of compressible kinds; images reuse them with
    small changes, as file systems hold many similar files."""
    rng = random.Random(seed)
    library = make_payload.CodeLibrary(random.Random(seed + 1), 1200)
    code = [library.code(rng, MIB) for _ in range(6)]
    words = [b"kernel", b"module", b"service", b"vendor", b"config", b"firmware", b"sensor",
             b"network", b"display", b"audio", b"storage", b"update", b"=", b"\n", b"/", b" "]
    text = []
    for _ in range(3):
        parts = []
        total = 0
        while total < MIB:
            word = rng.choice(words)
            parts.append(word)
            total += len(word)
        text.append(b"".join(parts)[:MIB])
    return code, text


def make_images500(out):
    code, text = extent_pool(500)
    for name, size, seed in IMAGES500:
        rng = random.Random(seed)
        path = os.path.join(out, "payload", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            written = 0
            extent = 0
            while written < size:
                length = min(MIB, size - written)
                pick = rng.random()
                if pick < 0.30:
                    data = hashlib.shake_256(b"%s/%d" % (name.encode(), extent)).digest(length)
                elif pick < 0.65:
                    data = bytearray(rng.choice(code)[:length])
                    for _ in range(64):
                        at = rng.randrange(0, length - 4)
                        data[at:at + 4] = struct.pack("<I", rng.getrandbits(32))
                    data = bytes(data)
                elif pick < 0.80:
                    data = rng.choice(text)[:length]
                elif pick < 0.90:
                    data = b"\xFF" * length
                else:
                    data = bytes(length)
                f.write(data)
                written += length
                extent += 1


SETS = {"firmware25": make_firmware25, "images500": make_images500}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SETS:
        sys.exit(__doc__)
    SETS[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
