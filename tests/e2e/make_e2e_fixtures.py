#!/usr/bin/env python3
"""Prepares what the end-to-end tests compare against and run, from the
sample package: the payload as 7zz extracts it with a manifest of its
entries (size, write time, attributes, as 7zz lists them), a truncated
package, one with a damaged runtime archive, one with a damaged payload
block, and a package signed with a throw-away certificate.

usage: make_e2e_fixtures.py QKPACK PACKAGE OUTPUT_FOLDER
"""
import datetime
import json
import os
import shutil
import subprocess
import sys


def run(*args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          **kwargs).stdout.decode()


def file_time(text):
    """'2024-07-01 00:00:00.0000000' (UTC) as a Windows file time."""
    stamp, _, fraction = text.partition(".")
    when = datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone.utc)
    since = when - datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)
    return (since.days * 86400 + since.seconds) * 10000000 + int((fraction + "0000000")[:7])


ATTRIBUTE_LETTERS = {"R": 0x01, "H": 0x02, "S": 0x04, "D": 0x10, "A": 0x20}


def manifest(archive):
    """Entries as `7zz l -slt` lists them."""
    entries = []
    listing = run("7zz", "l", "-slt", archive).split("----------", 1)[1]
    for block in listing.strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        attributes = 0
        for letter in fields.get("Attributes", "").split(" ")[0]:
            attributes |= ATTRIBUTE_LETTERS.get(letter, 0)
        entries.append((fields["Path"], int(fields["Size"]), file_time(fields["Modified"]),
                        attributes))
    return entries


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    qkpack, package, out = sys.argv[1:]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    info = json.loads(run(qkpack, "inspect", "--json", package))
    data = open(package, "rb").read()
    payload_at, payload_end = info["payloadOffset"], info["payloadOffset"] + info["payloadLength"]
    runtime_at = info["runtimeOffset"]

    archive = os.path.join(out, "payload.7z")
    with open(archive, "wb") as f:
        f.write(data[payload_at:payload_end])
    run("7zz", "x", "-bd", "-o" + os.path.join(out, "expected"), archive)
    with open(os.path.join(out, "expected.tsv"), "w", newline="\n") as f:
        for name, size, time, attributes in manifest(archive):
            f.write("%s\t%d\t%d\t%d\n" % (name, size, time, attributes))

    def write(name, content):
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)

    # Cut inside the runtime archive's header: the archive does not open.
    write("truncated.exe", data[:len(data) - 64])
    # A byte of the runtime library's packed data: its block fails to decode.
    library = runtime_at + 32 + sum(b["packedSize"] for b in info["runtime"]["blocks"][:-1])
    damaged = bytearray(data)
    damaged[library + 4000] ^= 0xFF
    write("damaged-runtime.exe", bytes(damaged))
    # A byte in the middle of the payload's third block: two blocks are
    # written before the failure.
    blocks = info["payload"]["blocks"]
    third = payload_at + 32 + sum(b["packedSize"] for b in blocks[:2])
    damaged = bytearray(data)
    damaged[third + blocks[2]["packedSize"] // 2] ^= 0xFF
    write("damaged-payload.exe", bytes(damaged))
    with open(os.path.join(out, "damaged-payload.txt"), "w") as f:
        first_failing = [e["name"] for e in info["payload"]["entries"] if e["block"] == 2][0]
        written = [e["name"] for e in info["payload"]["entries"] if e["block"] == 0][0]
        # The entry that fails, then one that is written before it.
        f.write(first_failing + "\n" + written + "\n")

    key, cert = os.path.join(out, "key.pem"), os.path.join(out, "cert.pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
        "-days", "2", "-subj", "/CN=Throw-away Test Vendor")
    run(qkpack, "sign", "--cert", cert, "--key", key, "--description", "Norvik Firmware Tool",
        "-o", os.path.join(out, "signed.exe"), package)


if __name__ == "__main__":
    main()
