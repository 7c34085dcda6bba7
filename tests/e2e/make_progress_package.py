#!/usr/bin/env python3
"""The package of the progress test: one large image between two smaller
files, with the tool's stub and runtime files, and its removal afterwards.

  make_progress_package.py make QKPACK TOOL_FILES OUT_DIR
      writes OUT_DIR/progress.exe and OUT_DIR/entries.tsv (name<TAB>size, one
      line an entry in stored order); the payload's files and archive are
      removed again
  make_progress_package.py clean OUT_DIR
      removes OUT_DIR

The image is compressible, yet every 32nd byte is noise: its decoding takes
long enough (a couple of seconds under Wine) for the bar to move several
times while it is written. Contents come from fixed seeds.
"""
import json
import os
import random
import shutil
import subprocess
import sys

MIB = 1 << 20
# name, size, seed; in the order 7zz stores them.
FILES = [("head.bin", 16 * MIB, 1), ("image.bin", 384 * MIB, 2), ("tail.bin", 16 * MIB, 3)]
BLOCK = 4096
NOISE_STRIDE = 32


def pieces(size, seed):
    rng = random.Random(seed)
    pool = [rng.randbytes(BLOCK) for _ in range(64)] + [bytes(BLOCK)] * 16
    left = size
    while left > 0:
        blocks = []
        for _ in range(MIB // BLOCK):
            block = bytearray(rng.choice(pool))
            block[::NOISE_STRIDE] = rng.randbytes(BLOCK // NOISE_STRIDE)
            blocks.append(bytes(block))
        piece = b"".join(blocks)[:left]
        left -= len(piece)
        yield piece


def make(qkpack, tool_files, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    payload = os.path.join(out_dir, "payload")
    os.makedirs(payload)
    for name, size, seed in FILES:
        with open(os.path.join(payload, name), "wb") as f:
            for piece in pieces(size, seed):
                f.write(piece)
    archive = os.path.join(out_dir, "payload.7z")
    seven_zip = shutil.which("7zz") or "7zz"
    subprocess.run([seven_zip, "a", "-bso0", "-bsp0", "-m0=LZMA2:d=4m", "-mx=1", "-mmt=4",
                    "-ms=off", archive] + [name for name, _, _ in FILES],
                   cwd=payload, check=True)
    shutil.rmtree(payload)
    # The tool's runtime files for English alone: the languages folder is
    # what `qkpack build` takes other languages from.
    runtime = os.path.join(out_dir, "runtime")
    os.makedirs(runtime)
    source = os.path.join(tool_files, "runtime")
    for name in os.listdir(source):
        if os.path.isfile(os.path.join(source, name)):
            shutil.copyfile(os.path.join(source, name), os.path.join(runtime, name))
    package = os.path.join(out_dir, "progress.exe")
    subprocess.run([qkpack, "pack", "--stub", os.path.join(tool_files, "qkstub.exe"),
                    "--payload", archive, "--runtime", runtime, "--output", package],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(archive)
    shutil.rmtree(runtime)
    info = json.loads(subprocess.run([qkpack, "inspect", "--json", package], check=True,
                                     capture_output=True, text=True).stdout)
    with open(os.path.join(out_dir, "entries.tsv"), "w", newline="\n") as f:
        for entry in info["payload"]["entries"]:
            f.write(f"{entry['name']}\t{entry['size']}\n")
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "make":
        return make(*sys.argv[2:])
    if len(sys.argv) == 3 and sys.argv[1] == "clean":
        shutil.rmtree(sys.argv[2], ignore_errors=True)
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
