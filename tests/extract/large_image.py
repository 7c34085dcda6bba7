#!/usr/bin/env python3
"""The package of one compressible disk image above 4 GiB, for the test that
extracts it, and its removal afterwards.

  large_image.py make OUT_DIR   writes OUT_DIR/image.pkg (18-byte package
                                header + 7z archive) and image.size; or,
                                where the disk lacks room for the image
                                extracted twice over, only image.skip with
                                the reason
  large_image.py clean OUT_DIR  removes OUT_DIR

The image never lies on disk before extraction: 7zz reads it from a pipe.
"""
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from package_fixtures import PACKAGE_HEADER_BYTES, package_header  # noqa: E402

IMAGE_BYTES = (9 << 29) + 4097  # 4.5 GiB and a tail that is no multiple of a sector
PIECE = 1 << 20


def image_pieces(seed=9):
    """A disk image's look: blocks drawn from a small pool, zero runs."""
    rng = random.Random(seed)
    pool = [rng.randbytes(4096) for _ in range(256)] + [bytes(4096)] * 64
    left = IMAGE_BYTES
    while left > 0:
        piece = b"".join(rng.choice(pool) for _ in range(PIECE // 4096))
        piece = piece[:left]
        left -= len(piece)
        yield piece


def make(out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    free = shutil.disk_usage(out_dir).free
    needed = 2 * IMAGE_BYTES + (1 << 30)
    if free < needed:
        with open(os.path.join(out_dir, "image.skip"), "w") as f:
            f.write(f"{free >> 20} MiB free, the image needs {needed >> 20} MiB\n")
        return 0
    archive = os.path.join(out_dir, "image.7z")
    seven_zip = shutil.which("7zz") or "7zz"
    command = [seven_zip, "a", "-bso0", "-bsp0", "-m0=LZMA2:d=16m", "-mx=1", "-mmt=on",
               "-siemmc-recovery.img", archive]
    with subprocess.Popen(command, stdin=subprocess.PIPE) as packer:
        for piece in image_pieces():
            packer.stdin.write(piece)
        packer.stdin.close()
        if packer.wait() != 0:
            return 1
    package = os.path.join(out_dir, "image.pkg")
    payload = os.path.getsize(archive)
    with open(package, "wb") as out, open(archive, "rb") as source:
        out.write(package_header(payload, PACKAGE_HEADER_BYTES + payload))
        shutil.copyfileobj(source, out, PIECE)
    os.remove(archive)
    with open(os.path.join(out_dir, "image.size"), "w") as f:
        f.write(f"{IMAGE_BYTES}\n")
    return 0


def main():
    command, out_dir = sys.argv[1], sys.argv[2]
    if command == "make":
        return make(out_dir)
    shutil.rmtree(out_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
