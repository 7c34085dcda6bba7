#!/usr/bin/env python3
"""A soak of the sample package under Wine: many runs in a row that mix
success, Cancel on each page, damaged packages, overwrite answers,
unattended runs and runs killed during extraction, all sharing one
temporary folder, as on a user's machine.

Checked after every run: the exit code (through the UI driver, all 32
bits), the destination's content, and that the temporary folder holds no
staging folder but those of killed runs. Checked at the end: no file was
made outside the destinations and the temporary folder (on the prefix's
drive and beside the packages), and every killed
run's staging folder was removed by the next start (with
--require-stale-cleanup; without it they are reported).

  soak_runs.py --uidriver EXE --package EXE --fixtures DIR --drive-c DIR
               [--runs N] [--seed S] [--require-stale-cleanup] [--report FILE]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

WELCOME = "Welcome to Norvik Firmware Tool"
README = "Readme Information"
FOLDER = "Destination Folder for Files"
PROGRESS = "Extracting Files"
FINAL = "Completing Norvik Firmware Tool"
REPLACE = "Confirm File Replace"
ABORT = "Do you really want to abort the extraction process?"
CORRUPT = "This program has got corrupted internal data"
UNPACK_ERRORS = ["Unknown error", "An unexpected error occurred while unpacking"]

NEXT, CANCEL, FOLDER_EDIT, OVERWRITE, SKIP, STOP, FOR_ALL, YES, NO, OK = (
    1, 2, 20, 10, 11, 0, 12, 6, 7, 1)
CANCELLED = 2
OPEN_FOLDER_TASK = 6  # the final page's first task, ticked by default
PAYLOAD_FILES = 11  # ten firmware images and the release notes
CORRUPT_DATA = 0xFFFFFFFD
KILLED = 0xC000013A  # what a terminated process reports, as after Task Manager's End task

SOAK_ROOT = "soak"  # C:\soak in the prefix: destinations and the shared temporary folder


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def window(text=None, caption=None, timeout=None):
    parts = ["window"]
    if caption:
        parts.append("caption=" + quoted(caption))
    if text:
        parts.append("text=" + quoted(text))
    if timeout:
        parts.append(f"timeout={timeout}")
    return " ".join(parts)


def to_folder(destination):
    return [window(WELCOME, timeout=60000), "  click 1", window(README), "  click 1",
            window(FOLDER), f"  settext {FOLDER_EDIT} {quoted(destination)}", "  click 1"]


def final():
    # The soak counts windows of its own; the task's file browser stays shut.
    return [window(FINAL), f"  uncheck {OPEN_FOLDER_TASK}", f"  click {NEXT}"]


def kill_now():
    # A step that no window matches ends the program at once, as an
    # administrator or a power cut would end it.
    return [window(caption="this window never shows", timeout=1)]


# Each case: name, package ("sample" or a fixture), arguments, script lines
# (given the destination), destination before the run (None: absent,
# "old": the payload's names filled with "old"), the exit code, and the
# destination afterwards ("absent", "payload", or a count of "old" files
# left, or None when not checked).
def cases():
    return [
        ("wizard", "sample", [], lambda d: to_folder(d) + final(), None, 0, "payload"),
        ("cancel-welcome", "sample", [],
         lambda d: [window(WELCOME, timeout=60000), f"  click {CANCEL}"], None, CANCELLED, "absent"),
        ("cancel-readme", "sample", [],
         lambda d: to_folder(d)[:2] + [window(README), f"  click {CANCEL}"], None, CANCELLED,
         "absent"),
        ("cancel-folder", "sample", [],
         lambda d: to_folder(d)[:4] + [window(FOLDER), f"  settext {FOLDER_EDIT} {quoted(d)}",
                                       f"  click {CANCEL}"], None, CANCELLED, "absent"),
        ("cancel-progress-yes", "sample", [],
         lambda d: to_folder(d) + [window(PROGRESS), f"  click {CANCEL}", window(ABORT),
                                   f"  click {YES}", window(caption=REPLACE),
                                   f"  check {FOR_ALL}", f"  click {OVERWRITE}"],
         "old", CANCELLED, PAYLOAD_FILES),
        ("cancel-progress-no", "sample", [],
         lambda d: to_folder(d) + [window(PROGRESS), f"  click {CANCEL}", window(ABORT),
                                   f"  click {NO}", window(caption=REPLACE),
                                   f"  check {FOR_ALL}", f"  click {OVERWRITE}"] + final(),
         "old", 0, "payload"),
        ("overwrite-all", "sample", [],
         lambda d: to_folder(d) + [window(caption=REPLACE), f"  check {FOR_ALL}",
                                   f"  click {OVERWRITE}"] + final(), "old", 0, "payload"),
        ("skip-all", "sample", [],
         lambda d: to_folder(d) + [window(caption=REPLACE), f"  check {FOR_ALL}",
                                   f"  click {SKIP}"] + final(), "old", 0, PAYLOAD_FILES),
        ("overwrite-each", "sample", [],
         lambda d: to_folder(d) + [window(caption=REPLACE), f"  click {OVERWRITE}"] * PAYLOAD_FILES + final(),
         "old", 0, "payload"),
        ("overwrite-two-then-stop", "sample", [],
         lambda d: to_folder(d) + [window(caption=REPLACE), f"  click {OVERWRITE}"] * 2 +
         [window(caption=REPLACE), f"  click {STOP}", window(ABORT), f"  click {YES}"],
         "old", CANCELLED, PAYLOAD_FILES - 2),
        ("unattended", "sample", ["/S"], None, None, 0, "payload"),
        ("unattended-over-old", "sample", ["/S"], None, "old", 0, "payload"),
        ("truncated", "truncated.exe", [],
         lambda d: [window(CORRUPT, timeout=60000), f"  click {OK}"], None, CORRUPT_DATA, "absent"),
        ("damaged-runtime", "damaged-runtime.exe", [],
         lambda d: [window(CORRUPT, timeout=60000), f"  click {OK}"], None, CORRUPT_DATA, "absent"),
        ("damaged-payload", "damaged-payload.exe", [],
         lambda d: to_folder(d) + [window(UNPACK_ERRORS[0]), f"  click {OK}",
                                   window(UNPACK_ERRORS[1]), f"  click {OK}"], None, 1, None),
        ("killed-at-question", "sample", [],
         lambda d: to_folder(d) + [window(caption=REPLACE)] + kill_now(), "old", KILLED, None),
        ("killed-after-overwrites", "sample", [],
         lambda d: to_folder(d) + [window(caption=REPLACE), f"  click {OVERWRITE}"] * 3 +
         [window(caption=REPLACE)] + kill_now(), "old", KILLED, None),
    ]


def wine_path(host_path, drive_c):
    host_path = os.path.abspath(host_path)
    if host_path.startswith(drive_c + os.sep):
        return "C:\\" + os.path.relpath(host_path, drive_c).replace("/", "\\")
    return "Z:" + host_path.replace("/", "\\")


def expected_names(fixtures):
    with open(os.path.join(fixtures, "expected.tsv")) as f:
        return [line.split("\t")[0] for line in f if line.strip()]


def fill_old(destination, names):
    for name in names:
        path = os.path.join(destination, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"old")


def destination_problem(destination, names, fixtures, expected):
    if expected is None:
        return None
    if expected == "absent":
        return None if not os.path.exists(destination) else "the destination exists"
    files = []
    for folder, _, found in os.walk(destination):
        files += [os.path.relpath(os.path.join(folder, f), destination) for f in found]
    if sorted(files) != sorted(names):
        return f"the destination holds {sorted(files)}"
    if expected == "payload":
        for name in names:
            with open(os.path.join(destination, name), "rb") as a, \
                    open(os.path.join(fixtures, "expected", name), "rb") as b:
                if a.read() != b.read():
                    return f"{name} differs from the payload"
        return None
    old = 0
    for name in names:
        with open(os.path.join(destination, name), "rb") as f:
            old += f.read() == b"old"
    return None if old == expected else f"{old} old files left, expected {expected}"


def staging_folders(temp):
    return {n for n in os.listdir(temp) if n.lower().startswith("qk")}


def snapshot(roots, soak_root):
    """Every file under the roots but the soak's own folder."""
    files = set()
    for root in roots:
        for folder, dirs, found in os.walk(root):
            if os.path.abspath(folder) == soak_root:
                dirs[:] = []
                continue
            files.update(os.path.join(folder, f) for f in found)
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--uidriver", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--drive-c", required=True)
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--seed", type=int, default=10)
    parser.add_argument("--require-stale-cleanup", action="store_true")
    parser.add_argument("--report")
    args = parser.parse_args()

    drive_c = os.path.abspath(args.drive_c)
    soak_root = os.path.join(drive_c, SOAK_ROOT)
    shutil.rmtree(soak_root, ignore_errors=True)
    temp = os.path.join(soak_root, "temp")
    os.makedirs(temp)
    names = expected_names(args.fixtures)
    table = cases()
    # Every case at least once when the runs allow, the rest drawn at random.
    rng = random.Random(args.seed)
    order = [table[i % len(table)] for i in range(min(args.runs, len(table)))]
    order += [rng.choice(table) for _ in range(args.runs - len(order))]
    rng.shuffle(order)

    # The prefix's drive and the folders the packages run from.
    watched = [drive_c, os.path.dirname(os.path.abspath(args.package)),
               os.path.abspath(args.fixtures)]
    before = snapshot(watched, soak_root)
    scripts = tempfile.mkdtemp(prefix="soak-")
    failures = []
    counts = {}
    stale = {}  # staging folder -> run that left it
    stale_kept = []
    for number, (name, package, extra, script, prepared, exit_code, after) in enumerate(order, 1):
        counts[name] = counts.get(name, 0) + 1
        destination = os.path.join(soak_root, f"dest-{number:03d}")
        if prepared == "old":
            fill_old(destination, names)
        package_path = args.package if package == "sample" else os.path.join(args.fixtures, package)
        command = ["wine", args.uidriver, "--timeout", "120000",
                   "--env", "TMP=" + wine_path(temp, drive_c),
                   "--env", "TEMP=" + wine_path(temp, drive_c)]
        lines = script(wine_path(destination, drive_c)) if script else []
        if script is None:
            lines.append("no-more-windows")
        script_file = os.path.join(scripts, f"{number}.txt")
        with open(script_file, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        command += ["--script", wine_path(script_file, drive_c), "--",
                    wine_path(package_path, drive_c)] + extra
        if "/S" in extra:
            command.append("/D=" + wine_path(destination, drive_c))
        staged_before = staging_folders(temp)
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        problems = []
        try:
            report = json.loads(done.stdout.decode("utf-8", "replace"))
        except ValueError:
            report = None
            problems.append("no report from the UI driver: " + done.stderr.decode()[-300:])
        if report is not None:
            code = report["exitCode"]
            if code != exit_code:
                problems.append(f"exit code {code:#x}, expected {exit_code:#x}")
            if exit_code != KILLED and (report["scriptError"] or report["timedOut"]):
                problems.append(f"script: {report['scriptError']}")
        why = destination_problem(destination, names, args.fixtures, after)
        if why:
            problems.append(why)
        staged_after = staging_folders(temp)
        new = staged_after - staged_before
        for folder in list(stale):
            if folder not in staged_after:
                del stale[folder]
            elif stale[folder] < number:
                stale_kept.append((folder, stale[folder], number))
                del stale[folder]
        if exit_code == KILLED:
            for folder in new:
                stale[folder] = number
        elif new:
            problems.append(f"left staging folders {sorted(new)}")
        others = [n for n in os.listdir(temp) if not n.lower().startswith("qk")]
        if others:
            problems.append(f"the temporary folder holds {others}")
        status = "ok" if not problems else "FAILED: " + "; ".join(problems)
        print(f"soak {number:3d}/{len(order)} {name:26s} {status}", flush=True)
        if problems:
            failures.append((number, name, problems))
    shutil.rmtree(scripts)

    outside = sorted(snapshot(watched, soak_root) - before)
    left = sorted(staging_folders(temp))
    killed = sum(counts.get(n, 0) for n in ("killed-at-question", "killed-after-overwrites"))
    print(f"soak: {len(order)} runs, {len(failures)} failed; cases: " +
          ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    print(f"soak: {killed} runs killed; staging folders still there after the next start: "
          f"{len(stale_kept)}; left at the end: {len(left)}")
    if outside:
        print("soak: files made outside the destinations: " + ", ".join(outside[:20]))
    stale_fails = args.require_stale_cleanup and (stale_kept or left)
    if args.report:
        with open(args.report, "w") as f:
            json.dump({"runs": len(order), "failures": failures, "cases": counts,
                       "staleAfterNextStart": len(stale_kept), "leftAtEnd": left,
                       "outside": outside}, f, indent=1)
    return 1 if failures or outside or stale_fails else 0


if __name__ == "__main__":
    sys.exit(main())
