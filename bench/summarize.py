#!/usr/bin/env python3
"""Prints the benchmark table from the samples scripts/benchmark.sh collected.

usage: summarize.py SAMPLES_FILE INSPECT_JSON RUNS [SETS CORE]

SAMPLES_FILE holds one "metric value" pair per line; INSPECT_JSON is the
output of `qkpack inspect --json` for the package. SETS (comma-separated)
names the payload sets extracted by the package and by the peer; CORE the
core the pinned runs used.
"""
import json
import statistics
import sys


def comparison(samples, sets, core):
    """The package beside the peer: medians, the package's median over the
    peer's (below 1.00 the package is faster or smaller), and the median of
    each round's own ratio: the two programs of a round run back to back, so
    a load that drifts on a shared machine moves both."""
    def median(name):
        return statistics.median(samples[name]) if name in samples else None

    def paired(ours_name, peer_name):
        ours, peer = samples.get(ours_name, []), samples.get(peer_name, [])
        # A failed run records nothing: the rounds no longer pair up then.
        if not ours or len(ours) != len(peer) or not all(peer):
            return "n/a"
        return f"{statistics.median(o / p for o, p in zip(ours, peer)):.3f}"

    rows = []
    for set_name in sets:
        for label, metric, pin, unit, scale in (
                ("wall", "wall", "free", "ms", 1),
                ("CPU user+sys", "cpu", "free", "ms", 1),
                ("peak working set", "ws", "free", "MiB", 1 / 1024),
                ("peak private bytes", "private", "free", "MiB", 1 / 1024),
                (f"wall, pinned to core {core}", "wall", "pinned", "ms", 1),
                (f"CPU, pinned to core {core}", "cpu", "pinned", "ms", 1)):
            ours_name = f"cmp_{metric}_{set_name}_ours_{pin}"
            peer_name = f"cmp_{metric}_{set_name}_peer_{pin}"
            ours, peer = median(ours_name), median(peer_name)
            if ours is None or peer is None:
                continue
            rows.append((set_name, label, f"{ours * scale:.1f}", f"{peer * scale:.1f}",
                         f"{ours / peer:.3f}" if peer else "n/a", paired(ours_name, peer_name),
                         unit))
        wall = median(f"cmp_decode_wall_{set_name}")
        cpu = median(f"cmp_decode_cpu_{set_name}")
        rss = median(f"cmp_decode_rss_{set_name}")
        if wall is not None:
            rows.append((set_name, "decode only, native 7zz t -mmt1: wall", f"{wall:.1f}", "", "", "",
                         "ms"))
            rows.append((set_name, "decode only, native 7zz t -mmt1: CPU", f"{cpu:.1f}", "", "", "",
                         "ms"))
            rows.append((set_name, "decode only, native 7zz t -mmt1: peak RSS",
                         f"{rss / 1024:.1f}", "", "", "", "MiB"))
    if not rows:
        return
    print("Extraction beside the peer (the LZMA SDK's console extractor, i686, -O2), medians;"
          " ratio = package / peer, paired = median of the rounds' own ratios")
    head = ("set", "measure", "package", "peer", "ratio", "paired", "unit")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    print("  " + "  ".join(head[i].ljust(widths[i]) if i < 2 else head[i].rjust(widths[i])
                          for i in range(len(head))))
    for r in rows:
        print("  " + "  ".join(r[i].ljust(widths[i]) if i < 2 else r[i].rjust(widths[i])
                              for i in range(len(r))))
    print()


def main():
    samples_path, inspect_path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sets = sys.argv[4].split(",") if len(sys.argv) > 4 else []
    core = sys.argv[5] if len(sys.argv) > 5 else "?"
    samples = {}
    with open(samples_path, encoding="utf-8") as f:
        for line in f:
            name, value = line.split()
            samples.setdefault(name, []).append(float(value))
    with open(inspect_path, encoding="utf-8") as f:
        layout = json.load(f)

    def median(name):
        return statistics.median(samples[name]) if name in samples else None

    def low(name):
        return min(samples[name]) if name in samples else None

    rows = []

    def timing(label, name, unit="ms", best=min):
        if name in samples:
            rows.append((label, f"{median(name):.1f}", f"{best(samples[name]):.1f}", unit))

    def difference(label, minuend, subtrahend):
        if minuend in samples and subtrahend in samples:
            rows.append((label, f"{median(minuend) - median(subtrahend):.1f}",
                         f"{low(minuend) - low(subtrahend):.1f}", "ms"))

    timing("welcome page shown: package (probe)", "welcome_package")
    timing("first window shown: baseline box (probe)", "welcome_baseline")
    difference("welcome page: package minus baseline", "welcome_package", "welcome_baseline")
    timing("start..welcome..cancel..exit: package (UI driver, wall)", "driver_package")
    timing("start..box..cancel..exit: baseline (UI driver, wall)", "driver_baseline")
    difference("UI driver: package minus baseline", "driver_package", "driver_baseline")
    timing("empty process start and exit (probe)", "start_baseline")
    timing("unattended extraction /S /D (probe)", "extract_package")
    difference("unattended extraction minus empty process", "extract_package", "start_baseline")
    timing("unattended extraction (wine command, wall)", "extract_wall")
    payload_bytes = sum(e["size"] for e in layout["payload"]["entries"] if not e["folder"])
    if "extract_package" in samples:
        # Throughput: the fastest run gives the best rate.
        rate = [payload_bytes / 1e6 / (ms / 1000.0) for ms in samples["extract_package"]]
        rows.append(("extraction throughput (payload bytes / probe time)",
                     f"{statistics.median(rate):.1f}", f"{max(rate):.1f} (best)", "MB/s"))
    for label, name in (("peak working set: package, unattended", "peak_ws_package"),
                        ("peak private bytes: package, unattended", "peak_private_package"),
                        ("peak working set: empty process", "peak_ws_baseline"),
                        ("peak private bytes: empty process", "peak_private_baseline")):
        if name in samples:
            rows.append((label, f"{median(name) / 1024:.1f}", f"{low(name) / 1024:.1f}", "MiB"))

    comparison(samples, sets, core)
    print(f"Timings: {runs} runs each after one warm-up run; median and min (ms = milliseconds)")
    width = max(len(r[0]) for r in rows)
    print(f"  {'measure':<{width}}  {'median':>9}  {'min':>14}  unit")
    for label, med, best, unit in rows:
        print(f"  {label:<{width}}  {med:>9}  {best:>14}  {unit}")

    runtime = layout["runtime"]
    dll = next((e["size"] for e in runtime.get("entries", []) if e["name"] == "ZUDuve.dll"), None)
    print()
    print("Sizes (qkpack inspect --json)")
    sizes = [("package file", layout["fileSize"]),
             ("stub image (imageEnd)", layout["imageEnd"]),
             ("payload archive", layout["payloadLength"]),
             ("payload unpacked (files)", payload_bytes),
             ("runtime archive", layout["runtimeLength"]),
             ("ZUDuve.dll (unpacked)", dll)]
    width = max(len(s[0]) for s in sizes)
    for label, value in sizes:
        shown = "n/a" if value is None else f"{value:>11,} bytes  ({value / 1024:8.1f} KiB)"
        print(f"  {label:<{width}}  {shown}")


if __name__ == "__main__":
    main()
