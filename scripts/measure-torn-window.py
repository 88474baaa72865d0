#!/usr/bin/env python3
"""Kills the native tool at a random moment of its run, many times, and
measures the window in which such a kill leaves a torn file (neither the
original bytes nor the whole update).

For each file size: a preference file with the "Indentation" group near
its start (so the rewrite covers nearly the whole file) is updated once to
get the expected bytes and the run time T (median of 7 runs); then every
trial copies the original, starts the tool, sends SIGKILL after a delay
drawn uniformly from [0, 1.2 T), and classifies what the file holds. The
window is the torn fraction of the trials times 1.2 T.

Usage: scripts/measure-torn-window.py TOOL [WORK_FOLDER] [TRIALS]
       [--signal NAME] [--sizes LIST] [--seen LAYER_FOLDER]
(--signal sends another signal, TERM for one the tool holds while it
writes; --sizes picks among "2.6KB,23KB,420KB,200MB"; --seen runs the tool
through a layer, such as bindfs, mounted over WORK_FOLDER.)
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = [("2.6 KB", 2600), ("23 KB", 23000), ("420 KB", 420000), ("200 MB", 200_000_000)]


def make_file(path, size, realistic):
    head = realistic
    with open(path, "wb") as out:
        out.write(head)
        out.write(b"[Padding]\r\n")
        written = len(head) + 11
        line = b"Setting%08d = some value 123456\r\n"
        i = 0
        chunk = []
        while written < size:
            text = line % i
            chunk.append(text)
            written += len(text)
            i += 1
            if len(chunk) == 4096:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))


def run_once(tool, path):
    start = time.perf_counter()
    code = subprocess.run([tool, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return code, time.perf_counter() - start


def same(path, data):
    with open(path, "rb") as f:
        return f.read() == data


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    parser.add_argument("work", nargs="?")
    parser.add_argument("trials", nargs="?", type=int, default=400)
    parser.add_argument("--signal", default="KILL")
    parser.add_argument("--sizes", default="2.6KB,23KB,420KB,200MB")
    parser.add_argument("--seen", help="the tool's path to WORK_FOLDER through a layer")
    args = parser.parse_args()
    tool = args.tool
    trials = args.trials
    sent = getattr(signal, "SIG" + args.signal)
    sizes = [s for s in SIZES if s[0].replace(" ", "") in args.sizes.split(",")]
    work = tempfile.mkdtemp(dir=args.work, prefix="torn-window.")
    seen = os.path.join(args.seen, os.path.basename(work)) if args.seen else work
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures")
    with open(os.path.join(fixtures, "merge", "realistic.prefs"), "rb") as f:
        realistic = f.read()
    rng = random.Random(20261222)
    try:
        print(f"| file | run time T (median) | trials | original | full update | torn | torn window |")
        print(f"| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
        for label, size in sizes:
            orig = os.path.join(work, "orig.prefs")
            make_file(orig, size, realistic)
            with open(orig, "rb") as f:
                original = f.read()
            times = []
            for run in range(7):
                target = os.path.join(work, "timed-%d.prefs" % run)
                shutil.copyfile(orig, target)
                code, took = run_once(tool, os.path.join(seen, "timed-%d.prefs" % run))
                if code != 0:
                    raise SystemExit(f"{label}: the tool failed with exit {code}")
                times.append(took)
                with open(target, "rb") as f:
                    expected = f.read()
                os.unlink(target)
            t = statistics.median(times)
            count = trials if size < 10_000_000 else max(trials // 4, 20)
            outcome = {"original": 0, "update": 0, "torn": 0}
            for trial in range(count):
                # A file of its own for each trial: a FUSE layer keeps an
                # earlier file's size for a while, and would show a copy
                # over it cut.
                target = os.path.join(work, "file-%d.prefs" % trial)
                through = os.path.join(seen, "file-%d.prefs" % trial)
                shutil.copyfile(orig, target)
                delay = rng.uniform(0, 1.2 * t)
                process = subprocess.Popen([tool, through], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                time.sleep(delay)
                try:
                    process.send_signal(sent)
                except ProcessLookupError:
                    pass
                process.wait()
                with open(target, "rb") as f:
                    now = f.read()
                os.unlink(target)
                if now == original:
                    outcome["original"] += 1
                elif now == expected:
                    outcome["update"] += 1
                else:
                    outcome["torn"] += 1
            window = outcome["torn"] / count * 1.2 * t
            print(f"| {label} | {t * 1000:.2f} ms | {count} | {outcome['original']} | "
                  f"{outcome['update']} | {outcome['torn']} | {window * 1000:.3f} ms |", flush=True)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
