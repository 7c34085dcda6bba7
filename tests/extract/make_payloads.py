#!/usr/bin/env python3
"""Builds the payload fixtures of the extraction tests with 7zz.

For every case CASE in the output folder:
  CASE.pkg       an 18-byte package header followed by the 7z archive, so the
                 payload starts at offset 18 (a package whose image is empty)
  CASE.ref/      what `7zz x` makes of the archive
  CASE.entries   one line per archive entry, in stored order:
                 kind<TAB>size<TAB>name   (kind is "file" or "dir")
Contents come from a fixed seed; write times are fixed, with 100 ns digits.
"""
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from package_fixtures import (CODER_ARCHIVES, PACKAGE_HEADER_BYTES, STREAM_CHAINS,  # noqa: E402
                              change_stored_crc, code_like_bytes, package_header)

SEVEN_ZIP = shutil.which("7zz") or "7zz"
BASE_TIME_NS = 1720083900_123456700  # 2024-07-04 09:05:00.1234567 UTC


def write_file(root, name, data, mtime_ns, read_only=False):
    path = os.path.join(root, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, ns=(mtime_ns, mtime_ns))
    if read_only:
        os.chmod(path, 0o444)


def seven_zip(*args, cwd=None):
    subprocess.run([SEVEN_ZIP, *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def list_entries(archive):
    out = subprocess.run([SEVEN_ZIP, "l", "-slt", archive], check=True,
                         capture_output=True, text=True).stdout
    entries, current = [], None
    for line in out.splitlines()[::1]:
        if line.startswith("Path = "):
            current = {"name": line[7:]}
        elif current is not None and line.startswith("Size = "):
            current["size"] = int(line[7:] or 0)
        elif current is not None and line.startswith("Attributes = "):
            current["dir"] = line[13:].startswith("D")
            entries.append(current)
            current = None
    return entries


def finish(out_dir, case, archive):
    with open(archive, "rb") as f:
        payload = f.read()
    with open(os.path.join(out_dir, case + ".pkg"), "wb") as f:
        f.write(package_header(len(payload), PACKAGE_HEADER_BYTES + len(payload)) + payload)
    ref = os.path.join(out_dir, case + ".ref")
    os.makedirs(ref, exist_ok=True)
    try:
        seven_zip("x", "-y", "-o" + ref, archive)
    except subprocess.CalledProcessError:
        pass  # damaged or hostile archives: the listing is what counts
    with open(os.path.join(out_dir, case + ".entries"), "w", encoding="utf-8") as f:
        for entry in list_entries(archive):
            kind = "dir" if entry.get("dir") else "file"
            f.write(f"{kind}\t{entry.get('size', 0)}\t{entry['name']}\n")


def make_case(out_dir, case, files, switches=(), renames=(), damage_at=None, crc_of=None):
    src = os.path.join(out_dir, case + ".src")
    shutil.rmtree(src, ignore_errors=True)
    for index, (name, data, read_only) in enumerate(files):
        write_file(src, name, data, BASE_TIME_NS + index * 86_400_000_000_000 + index * 100,
                   read_only)
    archive = os.path.join(out_dir, case + ".7z")
    if os.path.exists(archive):
        os.remove(archive)
    seven_zip("a", "-bd", *switches, archive, ".", cwd=src)
    for old, new in renames:
        seven_zip("rn", "-bd", archive, old, new)
    if damage_at is not None:
        with open(archive, "r+b") as f:
            f.seek(damage_at)
            byte = f.read(1)
            f.seek(damage_at)
            f.write(bytes([byte[0] ^ 0xFF]))
    if crc_of is not None:
        change_stored_crc(archive, crc_of)
    finish(out_dir, case, archive)


def make_chain_cases(out_dir):
    """chain_NAME_solid / chain_NAME_blocks: every chain the extraction
    streams, and two it decodes whole, over entries larger than the 64 KiB
    dictionary, empty ones and a read-only one. crc_mid: the stored CRC of
    an entry in the middle of a streamed block is wrong. large: one entry
    of 48 MiB for stopping and progress inside a file."""
    big = code_like_bytes(1300000, 13)
    tree = [
        ("a.bin", code_like_bytes(300000, 11), False),
        ("empty.bin", b"", False),
        ("fw/tiny.bin", b"\xe8\x01\x02", False),
        ("fw/big.bin", big, False),
        ("fw/none.dat", b"", False),
        ("ro.txt", code_like_bytes(5000, 14), True),
    ]
    whole = [("bcj2", dict(CODER_ARCHIVES)["bcj2"]), ("copy", "-m0=Copy")]
    for name, method in STREAM_CHAINS + whole:
        for layout, solid in (("solid", "-ms=on"), ("blocks", "-ms=off")):
            make_case(out_dir, f"chain_{name}_{layout}", tree, tuple(method.split()) + (solid,))
    make_case(out_dir, "crc_mid", [tree[0], tree[3], tree[5]],
              ("-m0=LZMA2:d=64k", "-ms=on", "-mhc=off"), crc_of=big)
    rng = random.Random(5)
    pool = [rng.randbytes(4096) for _ in range(64)]
    large = b"".join(rng.choice(pool) for _ in range(48 * 256))
    make_case(out_dir, "large", [("large.bin", large, False)], ("-m0=LZMA2:d=1m", "-mx=1"))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(4)
    noise = bytes(rng.getrandbits(8) for _ in range(4000))
    text = ("firmware image line\n" * 3500).encode()
    tree = [
        ("a.bin", noise, False),
        ("empty.bin", b"", False),
        ("fw/alpha/one.bin", text, False),
        ("fw/alpha/two.txt", b"two\r\n" * 100, False),
        ("fw/beta/ro.bin", noise[:500], True),
        ("fw/beta/100%.bin", b"percent 10", False),
        ("fw/beta/%d.bin", b"%d%s%n", False),
    ]
    make_case(out_dir, "solid", tree, ("-m0=LZMA2", "-ms=on"))
    make_case(out_dir, "blocks", tree, ("-m0=LZMA2", "-ms=off"))
    make_case(out_dir, "notimes", tree[:2], ("-mtm=off",))
    make_case(out_dir, "progress", [("a0.bin", b"", False), ("b99.bin", noise[:99], False)])
    make_case(out_dir, "damaged", [("a.bin", noise, False)], ("-m0=Copy", "-mhc=off"),
              damage_at=32 + 1000)
    long_tail = "n" * 251 + ".bin"  # 255 characters: the longest file name here
    make_case(out_dir, "name258", [("a.bin", b"a", False), ("dd/" + long_tail, b"258", False)])
    make_case(out_dir, "name259", [("a.bin", b"a", False), ("ddd/" + long_tail, b"259", False),
                                   ("z.bin", b"z", False)])
    make_case(out_dir, "longtarget", [("a.bin", b"a", False),
                                      ("deep/" + "m" * 195 + ".bin", b"long", False)])
    # Larger than the small disk of the write-failure tests (256 KiB).
    big = ("firmware image line\n" * 30000).encode()
    make_case(out_dir, "fulldisk_plain", [("big.bin", big, False)])
    make_case(out_dir, "fulldisk_name", [("%DESTPATH%#Next.bin", big, False)])
    unsafe = {
        "dotdot": "../evil.txt",
        "nested": "x/../../evil.txt",
        "dotsblank": "x/.. /evil.txt",
        "absolute": "/evil.txt",
        "backslash": "\\evil.txt",
        "drive": "C:evil.txt",
        "stream": "good.txt:evil",
    }
    for case, name in unsafe.items():
        make_case(out_dir, "unsafe_" + case,
                  [("a.bin", b"first", False), ("b.bin", b"evil", False)],
                  ("-ms=off",), renames=[("b.bin", name)])
    make_chain_cases(out_dir)
    # A destination whose fw folder is a link to a folder beside it (Wine
    # cannot make links; the host can).
    linked = os.path.join(out_dir, "linked-dest")
    outside = os.path.join(out_dir, "linked-outside")
    shutil.rmtree(linked, ignore_errors=True)
    shutil.rmtree(outside, ignore_errors=True)
    os.makedirs(linked)
    os.makedirs(outside)
    os.symlink(os.path.abspath(outside), os.path.join(linked, "fw"))
    empty = os.path.join(out_dir, "empty.7z")
    if os.path.exists(empty):
        os.remove(empty)
    make_case(out_dir, "empty", [("gone.bin", b"x", False)])
    seven_zip("d", "-bd", os.path.join(out_dir, "empty.7z"), "gone.bin")
    finish(out_dir, "empty", os.path.join(out_dir, "empty.7z"))


if __name__ == "__main__":
    main()
