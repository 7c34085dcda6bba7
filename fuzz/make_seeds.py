#!/usr/bin/env python3
"""Seed corpora of the fuzzing harnesses, one folder a harness under OUTDIR:
7z archives made with 7zz (every coder and filter of the reader's table and
the ones it refuses, solid and not, plain and packed headers, empty files
and folders, an empty archive), small packages around a minimal 32-bit
image (the layout and verify harnesses), and the runtime library's data
files and pages. Everything comes from fixed seeds.

  make_seeds.py --data DIR --pages DIR OUTDIR   (--pages: every .md file below DIR)
"""
import argparse
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import package_fixtures as fixtures  # noqa: E402

# 7zz switches of every coder the archive seeds use.
METHODS = [
    ("copy", "-m0=Copy"),
    ("lzma", "-m0=LZMA:d=64k"),
    ("lzma2", "-m0=LZMA2:d=64k"),
    ("bcj", "-m0=BCJ -m1=LZMA:d=64k"),
    ("bcj2", "-m0=BCJ2 -m1=LZMA:d=64k -m2=LZMA:d=64k -m3=LZMA:d=64k -mb0:1 -mb0s1:2 -mb0s2:3"),
    ("ppc", "-m0=PPC -m1=LZMA2:d=64k"),
    ("ia64", "-m0=IA64 -m1=LZMA2:d=64k"),
    ("arm", "-m0=ARM -m1=LZMA2:d=64k"),
    ("armt", "-m0=ARMT -m1=LZMA2:d=64k"),
    ("arm64", "-m0=ARM64 -m1=LZMA2:d=64k"),
    ("riscv", "-m0=RISCV -m1=LZMA2:d=64k"),
    ("sparc", "-m0=SPARC -m1=LZMA:d=64k"),
    ("delta", "-m0=Delta:4 -m1=LZMA2:d=64k"),
    ("ppmd", "-m0=PPMd"),
]

RUNTIME_FILES = ["qkdlg.dat", "qklng.dat", "qkfprop.dat", "qkheader.png", "qkwaterm.png",
                 "qkwelcEnglish.md", "qksreadEnglish.md", "qkfinEnglish.md"]


def pe_image(dll, body=b"", section_at=None, section_size=None):
    """A 32-bit x86 image with one section: the headers the start-up
    program and qkpack read, nothing to run. imageEnd is its length unless
    the section's raw pointer and size say otherwise."""
    raw = 0x200
    size = max(0x200, (len(body) + 0x1FF) // 0x200 * 0x200)
    mz = bytearray(0x40)
    mz[0:2] = b"MZ"
    struct.pack_into("<I", mz, 0x3C, 0x40)
    characteristics = 0x2102 if dll else 0x0102
    file_header = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 0xE0, characteristics)
    optional = bytearray(0xE0)
    struct.pack_into("<H", optional, 0, 0x10B)
    struct.pack_into("<I", optional, 32, 0x1000)  # section alignment
    struct.pack_into("<I", optional, 36, 0x200)   # file alignment
    struct.pack_into("<I", optional, 56, 0x2000)  # image size
    struct.pack_into("<I", optional, 60, raw)     # header size
    struct.pack_into("<H", optional, 68, 2)       # subsystem: GUI
    struct.pack_into("<I", optional, 92, 16)      # data directories
    section = b".text\0\0\0" + struct.pack(
        "<IIIIIIHHI", size, 0x1000, size if section_size is None else section_size,
        raw if section_at is None else section_at, 0, 0, 0, 0, 0x60000020)
    head = bytes(mz) + b"PE\0\0" + file_header + bytes(optional) + section
    return head + bytes(raw - len(head)) + body + bytes(size - len(body))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def archive(work, out, files, method, solid=False, plain_header=True):
    """files: name -> bytes (None for a folder)."""
    os.makedirs(os.path.dirname(out), exist_ok=True)
    sources = []
    for i, (name, content) in enumerate(files.items()):
        if content is None:
            sources.append(f"{name}=<dir>")
            continue
        source = os.path.join(work, f"source-{i}")
        write(source, content)
        sources.append(f"{name}={source}")
    fixtures.make_archive(argparse.Namespace(
        out=out, method=method, solid=solid, plain_header=plain_header, rename=None,
        attrib=None, damage=None, files=sources))
    with open(out, "rb") as f:
        return f.read()


def package(stub, payload, runtime):
    package_end = len(stub) + fixtures.PACKAGE_HEADER_BYTES + len(payload) + len(runtime)
    return stub + fixtures.package_header(len(payload), package_end) + payload + runtime


def archive_seeds(work, out):
    files = {
        "fw/a.bin": fixtures.content_bytes(3000, 1),
        "fw/b.txt": fixtures.content_bytes(700, 2),
        "fw/empty.dat": b"",
        "docs": None,
        "c.bin": fixtures.content_bytes(1200, 3),
    }
    for name, method in METHODS:
        for solid in (False, True):
            kind = "solid" if solid else "blocks"
            archive(work, os.path.join(out, f"{name}-{kind}.7z"), files, method, solid)
    archive(work, os.path.join(out, "packed-header.7z"), files, "-m0=LZMA2:d=64k", True,
            plain_header=False)
    archive(work, os.path.join(out, "only-empty.7z"), {"e1": b"", "e2": b"", "d": None},
            "-m0=LZMA2", True)
    write(os.path.join(out, "empty.7z"), fixtures.start_header(0, 0, 0))


def package_seeds(work, layout_out, verify_out):
    stub = pe_image(dll=False)
    dll = pe_image(dll=True, body=fixtures.content_bytes(300, 9))
    payload = archive(work, os.path.join(work, "payload.7z"),
                      {"controller/fw.bin": fixtures.content_bytes(900, 4),
                       "sensor-hub/hub.bin": fixtures.content_bytes(400, 5),
                       "empty.bin": b"", "notes": None},
                      "-m0=LZMA2:d=64k", True, plain_header=False)
    runtime_files = {"ZUDuve.dll": dll}
    for i, name in enumerate(RUNTIME_FILES):
        runtime_files[name] = fixtures.content_bytes(60 + i * 10, 20 + i)
    runtime = archive(work, os.path.join(work, "runtime.7z"), runtime_files,
                      "-m0=LZMA:d=64k", False)
    empty = fixtures.start_header(0, 0, 0)
    good = package(stub, payload, runtime)
    for out in (layout_out, verify_out):
        write(os.path.join(out, "package.exe"), good)
        write(os.path.join(out, "empty-payload.exe"), package(stub, empty, runtime))
    # Layout only: a gap with a false signature before the runtime archive,
    # and bare headers.
    false_signature = fixtures.SIGNATURE + bytes([0, 4]) + struct.pack("<I", 0xDEADBEEF) + bytes(20)
    gapped = package(stub, payload, false_signature + runtime)
    write(os.path.join(layout_out, "false-signature.exe"), gapped)
    write(os.path.join(layout_out, "image-only.exe"), stub)
    # Header fields at the edges of 32-bit arithmetic: an image end that
    # wraps to the file's start when the magic is skipped, one beyond what
    # a signed seek reaches, and a payload length that wraps the search
    # start around to the file's start.
    tail = fixtures.package_header(0, 0) + payload + runtime
    write(os.path.join(layout_out, "image-end-wraps.exe"),
          pe_image(False, section_at=0xFFFFFE00, section_size=0x1FE) + tail)
    write(os.path.join(layout_out, "image-end-at-2gib.exe"),
          pe_image(False, section_at=0x7FFFFE00, section_size=0x1FE) + tail)
    # The search would start at offset 0.
    wrapping = (1 << 64) - (len(stub) + fixtures.PACKAGE_HEADER_BYTES)
    write(os.path.join(layout_out, "payload-length-wraps.exe"),
          stub + fixtures.package_header(wrapping, 0) + payload + runtime)
    write(os.path.join(layout_out, "header-only.exe"), stub + fixtures.package_header(0, 0))


def text_seeds(data_dir, pages_dir, out):
    def copy(name, harness):
        os.makedirs(os.path.join(out, harness), exist_ok=True)
        shutil.copyfile(os.path.join(data_dir, name), os.path.join(out, harness, name))

    copy("qklng.dat", "language_file")
    copy("qkdlg.dat", "dialog_file")
    copy("qkfprop.dat", "file_rules")
    write(os.path.join(out, "language_file", "two.dat"),
          b'\xef\xbb\xbf[1033 English]\nNext = "&Next >"\n; note\n[1031 Deutsch]\n'
          b'Next = "&Weiter \\"x\\" >"\n')
    write(os.path.join(out, "file_rules", "rules.dat"),
          b"C:\\Firmware\\fw\\a.bin\nskip *.tmp\nredirect fw/*.bin \"%DESTPATH%\\img\"\n"
          b"keep *\n")
    write(os.path.join(out, "file_rules", "wild.dat"),
          b"C:\\Firmware\\sensor-hub\\HUB.BIN\nredirect */h?b.* \"C:\\other\"\n")
    write(os.path.join(out, "dialog_file", "one.dat"),
          b'[dlgone]\ncaption "%APPTITLE%"\nsize 317 218\n'
          b'button 1 206 197 50 14 "#Next" default\npicture - 0 0 10 10 "qkheader.png" cover\n'
          b'markdown 12 5 5 100 50 "qkwelcEnglish.md" border\n')
    os.makedirs(os.path.join(out, "markdown"), exist_ok=True)
    for folder, _, names in sorted(os.walk(pages_dir)):
        for name in sorted(names):
            if name.endswith(".md"):
                shutil.copyfile(os.path.join(folder, name), os.path.join(out, "markdown", name))
    write(os.path.join(out, "markdown", "all.md"),
          "# Title\n\nSome *em* **strong** ~~gone~~ `code` and <b>html</b>.\n\n"
          "1. one\n   - nested\n2. two\n\n> quote\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n"
          "```\nblock {}\\\n```\n\n---\n[link](http://example.com) www.example.org "
          "a@b.example ![alt](x.png) \u00e9\u4e2d\U0001F600\n".encode("utf-8"))
    write(os.path.join(out, "expansion", "vars.txt"),
          b"APPTITLE=Norvik %VERSION%\nVERSION=1.2\nSELF=%SELF%x\n#next=&Next #back\n"
          b"#back=< Back\n%APPTITLE% #Next %SELF% 100% %lld #missing %NOPE%")
    write(os.path.join(out, "expansion", "double.txt"),
          b"A=%B%%B%\nB=%C%%C%\nC=%D%%D%\nD=xxxxxxxx\n%A%%A%")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True, help="the runtime library's data files")
    parser.add_argument("--pages", required=True, help="a folder with Markdown pages below it")
    parser.add_argument("outdir")
    args = parser.parse_args()
    shutil.rmtree(args.outdir, ignore_errors=True)
    work = tempfile.mkdtemp(prefix="fuzz-seeds-")
    try:
        archive_seeds(work, os.path.join(args.outdir, "archive_walk"))
        package_seeds(work, os.path.join(args.outdir, "package_layout"),
                      os.path.join(args.outdir, "verify"))
        text_seeds(args.data, args.pages, args.outdir)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
