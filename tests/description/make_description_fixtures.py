#!/usr/bin/env python3
"""Builds packages from descriptions with qkpack as a vendor would, checks
what can be checked from the outside, and leaves the branded package for
the Windows tests that read it back through Windows' own API:

- a description naming everything (icon with bitmap and PNG entries,
  version block, pages, pictures, texts, file rules, default folder,
  unattended answer) builds, verifies, and builds again byte for byte the
  same, with and without SOURCE_DATE_EPOCH;
- `qkpack new` then `qkpack build` in an empty folder gives a package that
  verifies;
- a [sign] table signs the package (a throw-away certificate);
- a description with mistakes exits 1 with file:line:column messages and
  writes nothing.

usage: make_description_fixtures.py QKPACK TOOL_FILES OUTPUT_FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

TITLE = "Acme Firmware Tool"
EPOCH = "1719792000"


def png(width, height, seed):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend((x * 255 // width, y * 255 // height, seed, 255))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def bitmap(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    pixels = b"".join(bytes((i % 256, 80, size, 255)) for i in range(size * size))
    mask = bytes(((size + 31) // 32 * 4) * size)
    return header + pixels + mask


def icon(sizes):
    """16, 32 and 48 as bitmaps, 256 as PNG: what icon editors write."""
    images = [png(s, s, 200) if s >= 256 else bitmap(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def run(args, env=None, expect=0):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if result.returncode != expect:
        sys.exit("%s exited %d, not %d:\n%s%s" % (" ".join(args), result.returncode, expect,
                                                result.stdout.decode(), result.stderr.decode()))
    return result


def check(condition, message):
    if not condition:
        sys.exit("description fixtures: " + message)


DESCRIPTION = """# Everything a vendor chooses, in one file.
[package]
title = "%s"
output = "AcmeSetup.exe"
icon = "art/acme.ico"
destination = '%%MYDOCDIR%%\\Acme Firmware'
unattended_overwrite = "skip"

[version]
file_version = "2024.3.1.7"
product_version = "2024.3"
company = "Acme Devices"
product = "Acme Firmware"
description = "Acme Firmware Extraction Tool"
copyright = "(c) 2024 Acme Devices"

[payload]
folder = "firmware"
exclude = ["*.bak", "notes/*"]
solid_groups = [["controller/a.bin", "controller/b.bin"]]

[pages]
welcome = "pages/welcome.md"
readme = "pages/readme.md"
final = "pages/final.md"
header_picture = "art/header.png"
side_picture = "art/side.png"

[texts]
Next = "&Onward >"

[files]
rules = ["skip *.tmp"]
""" % TITLE


def make_vendor_folder(folder):
    write(os.path.join(folder, "package.toml"), DESCRIPTION)
    write(os.path.join(folder, "art", "acme.ico"), icon([16, 32, 48, 256]))
    write(os.path.join(folder, "art", "header.png"), png(55, 55, 30))
    write(os.path.join(folder, "art", "side.png"), png(164, 314, 90))
    for page, text in (("welcome", "Welcome to **Acme**."), ("readme", "Read me."),
                       ("final", "Done.")):
        write(os.path.join(folder, "pages", page + ".md"), text + "\n")
    for name, size in (("controller/a.bin", 5000), ("controller/b.bin", 7000),
                       ("sensor/c.bin", 3000), ("drop.tmp", 10), ("old.bak", 10),
                       ("notes/todo.txt", 10)):
        write(os.path.join(folder, "firmware", name), bytes((i * 7 + size) % 251 for i in range(size)))
        os.utime(os.path.join(folder, "firmware", name), (1700000000, 1700000000))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    qkpack, tool_files, out = sys.argv[1:]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
    plain_env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    tool = ["--tool-files", tool_files]

    vendor = os.path.join(out, "vendor")
    make_vendor_folder(vendor)
    description = os.path.join(vendor, "package.toml")
    branded = os.path.join(vendor, "AcmeSetup.exe")
    run([qkpack, "build", description] + tool, env)
    run([qkpack, "verify", branded])
    listing = run([qkpack, "inspect", branded]).stdout.decode()
    for left_out in ("old.bak", "notes/todo.txt"):
        check(left_out not in listing, "the excluded %s is in the package" % left_out)
    check("controller/a.bin" in listing and "qkpkg.dat" in listing, "entries missing:\n" + listing)
    first = open(branded, "rb").read()
    run([qkpack, "build", description] + tool, env)
    check(open(branded, "rb").read() == first, "a second build with SOURCE_DATE_EPOCH differs")
    other = os.path.join(out, "other-name.exe")
    run([qkpack, "build", description, "--output", other] + tool, env)
    run([qkpack, "verify", other])
    run([qkpack, "build", description] + tool, plain_env)
    unstamped = open(branded, "rb").read()
    run([qkpack, "build", description] + tool, plain_env)
    check(open(branded, "rb").read() == unstamped, "a second build without SOURCE_DATE_EPOCH differs")

    # new, then build at once.
    fresh = os.path.join(out, "fresh")
    os.makedirs(fresh)
    run([qkpack, "new", fresh, "--title", "Fresh Package"] + tool)
    run([qkpack, "build", os.path.join(fresh, "package.toml")] + tool, env)
    run([qkpack, "verify", os.path.join(fresh, "FreshPackageSetup.exe")])
    result = run([qkpack, "new", fresh] + tool, expect=1)
    check(b"not an empty folder" in result.stderr, "new wrote into a used folder")

    # Signing from the description.
    signing = os.path.join(out, "signing")
    make_vendor_folder(signing)
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
         os.path.join(signing, "key.pem"), "-out", os.path.join(signing, "cert.pem"), "-days", "2",
         "-subj", "/CN=Throw-away Acme Test"])
    with open(os.path.join(signing, "package.toml"), "a") as f:
        f.write('\n[sign]\ncertificate = "cert.pem"\nkey = "key.pem"\nurl = "https://acme.example"\n')
    result = run([qkpack, "build", os.path.join(signing, "package.toml")] + tool, env)
    check(b"signed" in result.stdout, "the build did not say it signed")
    signed = open(os.path.join(signing, "AcmeSetup.exe"), "rb").read()
    pe = struct.unpack_from("<I", signed, 0x3C)[0]
    security_offset, security_size = struct.unpack_from("<II", signed, pe + 24 + 96 + 8 * 4)
    check(security_size > 0 and security_offset + security_size == len(signed),
          "the signed package has no certificate table at its end")
    run([qkpack, "verify", os.path.join(signing, "AcmeSetup.exe")])

    # Mistakes: messages with positions, nothing written.
    broken = os.path.join(out, "broken")
    make_vendor_folder(broken)
    text = DESCRIPTION.replace('icon = "art/acme.ico"', 'icon = "art/missing.ico"').replace(
        "Next = ", "Nexxt = ")
    write(os.path.join(broken, "package.toml"), text)
    result = run([qkpack, "build", os.path.join(broken, "package.toml")] + tool, env, expect=1)
    lines = result.stderr.decode().splitlines()
    where = os.path.join(broken, "package.toml")
    check(lines == [where + ":5:8: cannot find the file 'art/missing.ico' (paths are relative to "
                            "the description's folder)",
                    where + ":30:1: the language file has no text 'Nexxt'"],
          "unexpected messages: %r" % lines)
    check(not os.path.exists(os.path.join(broken, "AcmeSetup.exe")), "a broken description wrote")

    # What the Windows tests read back.
    shutil.copy(os.path.join(vendor, "AcmeSetup.exe"), os.path.join(out, "branded.exe"))
    shutil.copy(os.path.join(tool_files, "qkstub.exe"), os.path.join(out, "generic.exe"))
    print("generic stub %d bytes, branded package %d bytes" %
          (os.path.getsize(os.path.join(tool_files, "qkstub.exe")), len(first)))


if __name__ == "__main__":
    main()
