#!/usr/bin/env python3
"""Runs a command and reports the processor time of the processes it starts.

usage: run_measured.py [--skip-first] -- COMMAND ARGS...

Wine starts a Windows program as a grandchild that leaves its parent, so the
usual child accounting misses it. This runner makes itself the subreaper of
everything the command starts, reaps each process that ends below it and
adds up what the system reports for each. Prints the command's own output,
then one line:
  measured wall_ms=.. cpu_ms=.. user_ms=.. system_ms=.. processes=N exit=..
--skip-first leaves out the command's own process (a probe that starts the
program being measured), so only the processes below it count.
"""
import ctypes
import os
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
LINGER_SECONDS = 5.0


def main():
    args = sys.argv[1:]
    skip_first = False
    if args and args[0] == "--skip-first":
        skip_first = True
        args = args[1:]
    if not args or args[0] != "--" or len(args) < 2:
        sys.exit(__doc__)
    command = args[1:]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("run_measured: cannot become a subreaper (prctl)")
    started = time.monotonic()
    first = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    user = system = 0.0
    processes = 0
    exit_code = None
    ended = None
    # After the command has ended, what it left running gets a little time
    # to end too (a Windows process is signalled as ended just before its
    # Linux process is gone); a process that stays is not waited for.
    linger_deadline = None
    while True:
        try:
            pid, status, usage = os.wait4(-1, os.WNOHANG if ended is not None else 0)
        except ChildProcessError:
            break
        if pid == 0:
            if time.monotonic() > linger_deadline:
                break
            time.sleep(0.005)
            continue
        if pid == first.pid:
            exit_code = os.waitstatus_to_exitcode(status)
            first.returncode = exit_code
            ended = time.monotonic()
            linger_deadline = ended + LINGER_SECONDS
            if skip_first:
                continue
        user += usage.ru_utime
        system += usage.ru_stime
        processes += 1
    if ended is None:
        ended = time.monotonic()
    sys.stdout.flush()
    print("measured wall_ms=%.1f cpu_ms=%.1f user_ms=%.1f system_ms=%.1f processes=%d exit=%s"
          % ((ended - started) * 1000, (user + system) * 1000, user * 1000, system * 1000,
             processes, exit_code))
    return 0


if __name__ == "__main__":
    sys.exit(main())
