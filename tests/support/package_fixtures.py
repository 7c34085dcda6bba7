#!/usr/bin/env python3
"""Test fixtures for the start-up program: 7z archives made with 7zz and
packages assembled from a stub. Everything is made from fixed seeds, so a
fixture is the same on every run.

  package_fixtures.py package --stub EXE --payload A.7z --runtime B.7z --out PKG
        [--gap N] [--false-signatures N] [--magic XX] [--truncate N]
        [--signature-block N]
  package_fixtures.py archive --out A.7z [--method ARGS] [--solid] [--plain-header]
        [--rename OLD=NEW ...] [--attrib NAME=HEX ...] [--damage NAME] -- FILE...
  package_fixtures.py empty-archive --out A.7z
  package_fixtures.py content --out FILE --size N --seed S
  package_fixtures.py coder-set OUTDIR       archives for the archive reader tests
  package_fixtures.py launcher-set --stub EXE --runtime-dll DLL --faulty-dll DLL OUTDIR
                                             packages for the start-up tests
  package_fixtures.py link-tree OUTDIR       a folder tree with a directory link
                                             out of it (made on the host side: Wine
                                             cannot create links itself)

`archive` takes FILE as NAME=SOURCE (stored under NAME, '/' makes folders).
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SIGNATURE = bytes([0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C])
PACKAGE_HEADER_BYTES = 18


def package_header(payload_length, package_end, magic=b"QK"):
    """The header behind the image: two magic bytes, then the payload's
    length and the package's end (from the file's start), 64 bits each,
    little-endian."""
    assert len(magic) == 2
    return magic + struct.pack("<QQ", payload_length, package_end)


def content_bytes(size, seed):
    """Half-compressible bytes: runs of words mixed with noise."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnop") for _ in range(rng.randint(2, 9)))
             for _ in range(64)]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.7:
            out += rng.choice(words) + b" "
        else:
            out += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 16)))
    return bytes(out[:size])


def start_header(next_offset, next_size, next_crc):
    rest = struct.pack("<QQI", next_offset, next_size, next_crc)
    return SIGNATURE + bytes([0, 4]) + struct.pack("<I", zlib.crc32(rest)) + rest


def rewrite_header(data, edit):
    """Applies edit(next_header) -> next_header to a plain-header archive and
    fixes both CRCs, so the archive stays valid apart from the edit."""
    next_offset, next_size = struct.unpack_from("<QQ", data, 12)
    begin = 32 + next_offset
    header = edit(bytes(data[begin:begin + next_size]))
    assert len(header) == next_size, "a header edit must keep the header's size"
    data = bytearray(data)
    data[begin:begin + next_size] = header
    data[0:32] = start_header(next_offset, next_size, zlib.crc32(header))
    return bytes(data)


def utf16_name(name):
    return name.encode("utf-16-le") + b"\0\0"


def rename_in_header(header, old, new):
    old_bytes, new_bytes = utf16_name(old), utf16_name(new)
    assert len(old_bytes) == len(new_bytes), f"{old} and {new} differ in length"
    assert header.count(old_bytes) == 1, f"{old} is not stored exactly once"
    return header.replace(old_bytes, new_bytes)


def make_archive(args):
    work = tempfile.mkdtemp(prefix="fixture-")
    try:
        names = []
        for item in args.files:
            name, source = item.split("=", 1)
            target = os.path.join(work, "tree", name)
            if source == "<dir>":
                os.makedirs(target, exist_ok=True)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(source, target)
                # A fixed write time keeps archives identical between runs.
                os.utime(target, (1700000000, 1700000000))
            names.append(name)
        archive = os.path.join(work, "out.7z")
        command = ["7zz", "a", "-bso0", "-bsp0", "-bse2", "-mtm=on", "-mtc=off", "-mta=off",
                   "-ms=on" if args.solid else "-ms=off"]
        if args.plain_header or args.rename or args.attrib:
            command.append("-mhc=off")
        command += (args.method or "").split()
        command += [archive] + names
        subprocess.run(command, cwd=os.path.join(work, "tree"), check=True)
        with open(archive, "rb") as f:
            data = f.read()
        for pair in args.attrib or []:
            name, value = pair.split("=", 1)
            data = rewrite_header(data, lambda h: set_attribute(h, names, name, int(value, 16)))
        for pair in args.rename or []:
            old, new = pair.split("=", 1)
            data = rewrite_header(data, lambda h: rename_in_header(h, old, new))
        if args.damage:
            source = dict(item.split("=", 1) for item in args.files)[args.damage]
            with open(source, "rb") as f:
                stored = f.read()
            # Only meaningful for the Copy method: the bytes lie in the archive as they are.
            at = data.find(stored[:64], 32)
            assert at >= 32, "damage needs a Copy archive"
            data = bytearray(data)
            data[at + 10] ^= 0xFF
            data = bytes(data)
        with open(args.out, "wb") as f:
            f.write(data)
    finally:
        shutil.rmtree(work)


def set_attribute(header, names, name, value):
    """Overwrites the stored attribute word of one entry. 7zz stores the
    words in entry order; the entry's current word is found as the unique
    4-byte value next to its neighbours'."""
    # kAttributes property (0x15): id, size, allDefined, external, words.
    at = header.find(b"\x15")
    while at >= 0:
        count = len(names)
        size_field = header[at + 1]
        if size_field == 2 + 4 * count and header[at + 2] == 1 and header[at + 3] == 0:
            break
        at = header.find(b"\x15", at + 1)
    assert at >= 0, "no attribute property found"
    order = stored_order(header, names)
    index = order.index(name)
    words = bytearray(header)
    struct.pack_into("<I", words, at + 4 + 4 * index, value)
    return bytes(words)


def stored_order(header, names):
    positions = sorted((header.find(utf16_name(n)), n) for n in names)
    assert positions[0][0] >= 0, "an entry name is not in the header"
    return [n for _, n in positions]


def make_empty_archive(args):
    with open(args.out, "wb") as f:
        f.write(start_header(0, 0, 0))


def make_content(args):
    with open(args.out, "wb") as f:
        f.write(content_bytes(args.size, args.seed))


def make_package(args):
    with open(args.stub, "rb") as f:
        stub = f.read()
    with open(args.payload, "rb") as f:
        payload = f.read()
    runtime = b""
    if args.runtime:
        with open(args.runtime, "rb") as f:
            runtime = f.read()
    rng = random.Random(7)
    gap = bytearray(rng.getrandbits(8) for _ in range(args.gap))
    # False signatures: the six bytes with a start-header CRC that fails.
    for k in range(args.false_signatures):
        fake = SIGNATURE + bytes([0, 4]) + struct.pack("<I", 0xDEADBEEF ^ k) + bytes(20)
        gap += fake
    gap = bytes(gap)
    if args.runtime_at is not None:
        # Put the runtime archive's signature header at this absolute offset
        # (to straddle a search window), padding the gap as needed.
        before = len(stub) + PACKAGE_HEADER_BYTES + len(payload)
        assert args.runtime_at >= before + len(gap), "runtime_at lies before the gap's end"
        gap += bytes(rng.getrandbits(8) for _ in range(args.runtime_at - before - len(gap)))
    package_end = len(stub) + PACKAGE_HEADER_BYTES + len(payload) + len(gap) + len(runtime)
    header = package_header(len(payload), package_end, args.magic.encode("latin-1"))
    data = stub + header + payload + gap + runtime
    if args.signature_block:
        data += bytes(-len(data) % 8) + content_bytes(args.signature_block, 3)
    if args.truncate:
        data = data[:len(data) - args.truncate]
    with open(args.out, "wb") as f:
        f.write(data)


# name, 7zz method switches; every coder of the reader's table, then the
# methods the reader must refuse.
CODER_ARCHIVES = [
    ("copy", "-m0=Copy"),
    ("lzma", "-m0=LZMA"),
    ("lzma2", "-m0=LZMA2"),
    ("bcj", "-m0=BCJ -m1=LZMA"),
    ("ppc", "-m0=PPC -m1=LZMA2"),
    ("ia64", "-m0=IA64 -m1=LZMA2"),
    ("arm", "-m0=ARM -m1=LZMA2"),
    ("armt", "-m0=ARMT -m1=LZMA2"),
    ("sparc", "-m0=SPARC -m1=LZMA"),
    ("arm64", "-m0=ARM64 -m1=LZMA2"),
    ("riscv", "-m0=RISCV -m1=LZMA2"),
    ("delta", "-m0=Delta:4 -m1=LZMA2"),
    ("bcj2", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3"),
    ("ppmd", "-m0=PPMd"),
    ("aes", "-m0=LZMA2 -mhe=off -psecret"),
]


def make_coder_set(args):
    """content/: the source files; <name>.7z: them in one solid block with
    that method; packed-header.7z, empty.7z and damaged.7z for the walk."""
    out = args.outdir
    os.makedirs(os.path.join(out, "content"), exist_ok=True)
    files = []
    for name, size, seed in (("a.bin", 70000, 1), ("b.txt", 9000, 2), ("empty.dat", 0, 3)):
        path = os.path.join(out, "content", name)
        with open(path, "wb") as f:
            f.write(content_bytes(size, seed))
        files.append(f"{name}={path}")
    for name, method in CODER_ARCHIVES:
        make_archive(argparse.Namespace(
            out=os.path.join(out, name + ".7z"), method=method, solid=True, plain_header=True,
            rename=None, attrib=None, damage=None, files=files))
    make_archive(argparse.Namespace(
        out=os.path.join(out, "packed-header.7z"), method="-m0=LZMA2", solid=True,
        plain_header=False, rename=None, attrib=None, damage=None, files=files))
    make_archive(argparse.Namespace(
        out=os.path.join(out, "damaged.7z"), method="-m0=Copy", solid=False, plain_header=True,
        rename=None, attrib=None, damage="b.txt", files=files))
    make_empty_archive(argparse.Namespace(out=os.path.join(out, "empty.7z")))


# The chains the extraction decodes in pieces, with a dictionary smaller than
# the larger entries so that it wraps.
STREAM_CHAINS = [
    ("lzma", "-m0=LZMA:d=64k"),
    ("lzma2", "-m0=LZMA2:d=64k"),
    ("bcj", "-m0=BCJ -m1=LZMA2:d=64k"),
    ("ppc", "-m0=PPC -m1=LZMA2:d=64k"),
    ("ia64", "-m0=IA64 -m1=LZMA:d=64k"),
    ("arm", "-m0=ARM -m1=LZMA2:d=64k"),
    ("armt", "-m0=ARMT -m1=LZMA2:d=64k"),
    ("sparc", "-m0=SPARC -m1=LZMA:d=64k"),
    ("arm64", "-m0=ARM64 -m1=LZMA2:d=64k"),
    ("riscv", "-m0=RISCV -m1=LZMA2:d=64k"),
    ("delta", "-m0=Delta:4 -m1=LZMA2:d=64k"),
]


def code_like_bytes(size, seed):
    """Runs of a few instruction-like words with random operands: every
    branch converter finds something to convert, and LZMA finds repeats."""
    rng = random.Random(seed)
    opcodes = [b"\xe8", b"\xe9", b"\x0f\x85", b"\x48\x89", b"\x94", b"\x40", b"\x97", b"\xf7",
               b"\x6f", b"\xef", b"\x01", b"\x05"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(opcodes) + rng.randbytes(rng.choice((1, 3, 4, 4, 7)))
        if rng.random() < 0.3:
            start = rng.randrange(max(1, len(out)))
            out += out[start:start + rng.randint(8, 200)]
    return bytes(out[:size])


def change_stored_crc(archive, entry_bytes):
    """Flips a bit of the CRC that the archive's plain header stores for
    these bytes and mends the header CRCs: only the entry's check fails."""
    digest = struct.pack("<I", zlib.crc32(entry_bytes))
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    at = data.rfind(digest)
    assert at > 0, "the entry's CRC is not in the plain header"
    data[at] ^= 0x01
    header_offset, header_size = struct.unpack_from("<QQ", data, 12)
    header = data[32 + header_offset:32 + header_offset + header_size]
    struct.pack_into("<I", data, 28, zlib.crc32(header))
    struct.pack_into("<I", data, 8, zlib.crc32(data[12:32]))
    with open(archive, "wb") as f:
        f.write(data)


def make_stream_set(args):
    """content/: the source files; <chain>-solid.7z and <chain>-blocks.7z for
    every streaming chain; crc-mismatch.7z: big.bin's stored CRC changed."""
    out = args.outdir
    os.makedirs(os.path.join(out, "content"), exist_ok=True)
    files = []
    for name, size, seed in (("a.bin", 300000, 11), ("empty.dat", 0, 0), ("tiny.bin", 3, 12),
                             ("big.bin", 1300000, 13), ("z.txt", 5000, 14)):
        path = os.path.join(out, "content", name)
        with open(path, "wb") as f:
            f.write(code_like_bytes(size, seed))
        files.append(f"{name}={path}")
    for name, method in STREAM_CHAINS:
        for solid in (True, False):
            make_archive(argparse.Namespace(
                out=os.path.join(out, f"{name}-{'solid' if solid else 'blocks'}.7z"),
                method=method, solid=solid, plain_header=True, rename=None, attrib=None,
                damage=None, files=files))
    for name, method in (("bcj2", dict(CODER_ARCHIVES)["bcj2"]), ("copy", "-m0=Copy")):
        make_archive(argparse.Namespace(
            out=os.path.join(out, f"{name}-solid.7z"), method=method, solid=True,
            plain_header=True, rename=None, attrib=None, damage=None, files=files))
    crc_archive = os.path.join(out, "crc-mismatch.7z")
    make_archive(argparse.Namespace(
        out=crc_archive, method="-m0=LZMA2:d=64k", solid=True, plain_header=True, rename=None,
        attrib=None, damage=None, files=files))
    with open(os.path.join(out, "content", "big.bin"), "rb") as f:
        change_stored_crc(crc_archive, f.read())


def make_link_tree(args):
    out = args.outdir
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "outside"))
    with open(os.path.join(out, "outside", "keep.txt"), "w") as f:
        f.write("must survive\n")
    os.makedirs(os.path.join(out, "tree", "sub"))
    with open(os.path.join(out, "tree", "sub", "file.txt"), "w") as f:
        f.write("goes\n")
    os.symlink(os.path.join("..", "outside"), os.path.join(out, "tree", "link"))
    # A link kept apart, for a test to swap in while a tree is being deleted,
    # and a staging-folder name that is a link to a folder holding a lock file.
    os.symlink(os.path.abspath(os.path.join(out, "outside")), os.path.join(out, "spare-link"))
    os.makedirs(os.path.join(out, "foreign-run"))
    with open(os.path.join(out, "foreign-run", "qkstage.lock"), "w") as f:
        f.write("")
    os.makedirs(os.path.join(out, "temp-with-link"))
    os.symlink(os.path.abspath(os.path.join(out, "foreign-run")),
               os.path.join(out, "temp-with-link", "qk22222222"))


def archive_of(out, files, method="-m0=LZMA", solid=False, rename=None, attrib=None,
               damage=None):
    make_archive(argparse.Namespace(out=out, method=method, solid=solid, plain_header=False,
                                    rename=rename, attrib=attrib, damage=damage, files=files))


def make_launcher_set(args):
    """Packages assembled from the stub, each named <case>.exe, and the
    sources of the files staged from them under content/."""
    out = args.outdir
    content = os.path.join(out, "content")
    os.makedirs(content, exist_ok=True)

    def source(name, size, seed):
        path = os.path.join(content, name)
        with open(path, "wb") as f:
            f.write(content_bytes(size, seed))
        return path

    empty = source("empty.dat", 0, 0)
    dialogs = source("qkdlg.dat", 3000, 1)
    nested = source("qknested.txt", 500, 2)
    readonly = source("qkreadonly.txt", 200, 3)
    small = source("small.txt", 100, 4)
    archives = os.path.join(out, "archives")
    os.makedirs(archives, exist_ok=True)

    def arc(name, files, **kw):
        path = os.path.join(archives, name + ".7z")
        archive_of(path, files, **kw)
        return path

    payload = arc("payload", [f"docs/readme.txt={small}"])
    runtime_files = [f"qkfprop.dat={empty}", f"qkdlg.dat={dialogs}",
                     f"sub/qknested.txt={nested}", f"qkreadonly.txt={readonly}"]
    attribs = ["qkfprop.dat=20", "qkdlg.dat=20", "sub/qknested.txt=20", "qkreadonly.txt=21"]
    runtimes = {
        # Staged files only, no library: for the in-process staging tests.
        "files": arc("files", runtime_files, attrib=attribs),
        "with-double": arc("with-double", runtime_files + [f"ZUDuve.dll={args.runtime_dll}"],
                           attrib=attribs + ["ZUDuve.dll=20"]),
        "faulty": arc("faulty", [f"qkdlg.dat={dialogs}", f"ZUDuve.dll={args.faulty_dll}"]),
        "no-library": arc("no-library", [f"qkdlg.dat={dialogs}"]),
        "duplicate": arc("duplicate", [f"qkdlg.dat={dialogs}", f"QKDLG.DAT={small}"]),
        "unopenable": arc("unopenable", [f"qkdlg.dat={dialogs}", f"bad|name.txt={small}"]),
        "name-258": arc("name-258", [f"{'d' * 200}/{'n' * 57}={small}"]),
        "name-259": arc("name-259", [f"qkdlg.dat={dialogs}", f"{'d' * 200}/{'n' * 58}={small}"]),
        "ppmd": arc("ppmd", [f"qkdlg.dat={dialogs}"], method="-m0=PPMd"),
        "damaged-third": arc("damaged-third", [f"a1.dat={dialogs}", f"a2.dat={nested}",
                                               f"a3.dat={readonly}"], method="-m0=Copy",
                             damage="a3.dat"),
    }
    # Names that would leave the staging folder, each stored behind a good
    # entry: rewritten in the header from names of the same length.
    hostile = {
        "parent": ("zz/evil.txt", "../evil.txt"),
        "deep-parent": ("sub/aa/bb/evil.txt", "sub/../../evil.txt"),
        "leading-slash": ("zevil.txt", "/evil.txt"),
        "leading-backslash": ("zevil.txt", "\\evil.txt"),
        "drive": ("zzevil.txt", "C:evil.txt"),
        "stream": ("small.txt_ads", "small.txt:ads"),
    }
    for case, (stored, hostile_name) in hostile.items():
        runtimes["hostile-" + case] = arc("hostile-" + case,
                                          [f"qkdlg.dat={dialogs}", f"{stored}={small}"],
                                          rename=[f"{stored}={hostile_name}"])
    empty_runtime = os.path.join(archives, "empty.7z")
    make_empty_archive(argparse.Namespace(out=empty_runtime))
    runtimes["empty"] = empty_runtime

    def package(name, runtime, **kw):
        options = dict(stub=args.stub, payload=payload, runtime=runtime,
                       out=os.path.join(out, name + ".exe"), gap=0, false_signatures=0,
                       runtime_at=None, magic="QK", truncate=0, signature_block=0)
        options.update(kw)
        make_package(argparse.Namespace(**options))

    for name, runtime in runtimes.items():
        # A signature block behind every package, as a signed package has.
        package(name, runtime, signature_block=64)
    package("behind-junk", runtimes["with-double"], gap=40000, false_signatures=3,
            magic="xy", signature_block=64)
    package("no-runtime", None, gap=100)
    # Two files, so that something of the extraction comes after the first
    # progress position.
    package("two-files", runtimes["with-double"], signature_block=64,
            payload=arc("payload-two", [f"docs/readme.txt={small}", f"docs/nested.txt={nested}"]))
    with open(runtimes["with-double"], "rb") as f:
        runtime_size = len(f.read())
    package("truncated", runtimes["with-double"], truncate=runtime_size // 2)
    shutil.copyfile(args.stub, os.path.join(out, "bare-stub.exe"))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("package")
    p.add_argument("--stub", required=True)
    p.add_argument("--payload", required=True)
    p.add_argument("--runtime", help="none: a package without a runtime archive")
    p.add_argument("--out", required=True)
    p.add_argument("--gap", type=int, default=0, help="junk bytes before the runtime archive")
    p.add_argument("--false-signatures", type=int, default=0)
    p.add_argument("--runtime-at", type=int, help="absolute offset of the runtime archive")
    p.add_argument("--magic", default="QK")
    p.add_argument("--truncate", type=int, default=0, help="bytes cut off the end")
    p.add_argument("--signature-block", type=int, default=0)
    p.set_defaults(run=make_package)

    a = commands.add_parser("archive")
    a.add_argument("--out", required=True)
    a.add_argument("--method", help="7zz method switches, e.g. '-m0=BCJ -m1=LZMA'")
    a.add_argument("--solid", action="store_true")
    a.add_argument("--plain-header", action="store_true")
    a.add_argument("--rename", action="append", help="OLD=NEW, same length")
    a.add_argument("--attrib", action="append", help="NAME=HEX attribute word")
    a.add_argument("--damage", help="entry whose stored bytes get one byte flipped")
    a.add_argument("files", nargs="+")
    a.set_defaults(run=make_archive)

    e = commands.add_parser("empty-archive")
    e.add_argument("--out", required=True)
    e.set_defaults(run=make_empty_archive)

    c = commands.add_parser("content")
    c.add_argument("--out", required=True)
    c.add_argument("--size", type=int, required=True)
    c.add_argument("--seed", type=int, default=1)
    c.set_defaults(run=make_content)

    s = commands.add_parser("coder-set")
    s.add_argument("outdir")
    s.set_defaults(run=make_coder_set)

    ss = commands.add_parser("stream-set")
    ss.add_argument("outdir")
    ss.set_defaults(run=make_stream_set)

    ls = commands.add_parser("launcher-set")
    ls.add_argument("--stub", required=True)
    ls.add_argument("--runtime-dll", required=True)
    ls.add_argument("--faulty-dll", required=True)
    ls.add_argument("outdir")
    ls.set_defaults(run=make_launcher_set)

    t = commands.add_parser("link-tree")
    t.add_argument("outdir")
    t.set_defaults(run=make_link_tree)

    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    sys.exit(main())
