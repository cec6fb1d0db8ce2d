#!/usr/bin/env python3
"""Times shell commands side by side: each round runs every command once, the order turning
from round to round, so a busy machine slows all of them alike; prints and writes the medians
of wall and CPU time (user and system, children included) and of peak memory (the largest
resident set of the command and its children, KiB), with every round's figures so that a ratio
can be taken within each round.

    interleaved_runs.py [--rounds N] [--warmup W] [--prepare CMD] [--json OUT] NAME=CMD ...

--prepare runs before every timed command, untimed (a fresh copy, say).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


PEAK_FILE = os.path.join(tempfile.gettempdir(), "interleaved-runs-peak-%d" % os.getpid())


def run(command):
    # The peak comes from GNU time, a small process: a child forked from this one would count
    # this interpreter's pages, which it held until its exec, in its own peak.
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", PEAK_FILE, "sh", "-c", command],
                             stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    with open(PEAK_FILE) as figures:
        peak = int(figures.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak, code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare")
    parser.add_argument("--json")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        print("/usr/bin/time is needed (Debian package time)", file=sys.stderr)
        return 2
    named = [c.split("=", 1) for c in args.commands]
    for _ in range(args.warmup):
        for _, command in named:
            if args.prepare:
                subprocess.run(["sh", "-c", args.prepare], check=True)
            run(command)
    walls = {name: [] for name, _ in named}
    cpus = {name: [] for name, _ in named}
    peaks = {name: [] for name, _ in named}
    failures = {}
    for r in range(args.rounds):
        for name, command in named[r % len(named):] + named[:r % len(named)]:
            if args.prepare:
                subprocess.run(["sh", "-c", args.prepare], check=True)
            wall, cpu, peak, code = run(command)
            if code != 0:
                failures[name] = code
            walls[name].append(wall)
            cpus[name].append(cpu)
            peaks[name].append(peak)
    result = {
        name: {
            "wall": statistics.median(walls[name]),
            "cpu": statistics.median(cpus[name]),
            "peak_kib": statistics.median(peaks[name]),
            "walls": walls[name],
            "cpus": cpus[name],
            "peaks_kib": peaks[name],
            "exit": failures.get(name, 0),
        }
        for name, _ in named
    }
    if os.path.exists(PEAK_FILE):
        os.remove(PEAK_FILE)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(result, out)
    for name, figures in result.items():
        print("%-24s wall %.3f s  cpu %.3f s  peak %.1f MiB  %s" %
              (name, figures["wall"], figures["cpu"], figures["peak_kib"] / 1024,
               "" if not figures["exit"] else "exit %d" % figures["exit"]), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
