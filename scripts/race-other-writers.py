#!/usr/bin/env python3
"""Plays another program that writes the preference file at a random
moment of the native tool's run, many times, and counts what became of
each run: the tool's success with everything in the file, a truthful exit
3, or a loss (exit 0 while the file at the path lacks the update or the
other program's change).

For each file size and each deed (append a line, change bytes the tool
also changes without changing the size), the run time T of the tool is measured
(median of 7 runs); every trial copies the original, starts the tool, does
the deed after a delay drawn uniformly from [0, 1.2 T) and judges the end:

- exit 0: the file at the path must hold the full update with the other
  program's change done to it, or the tool's update of the file the other
  program left (a deed done before the tool read the file);
- exit 3 "check the file": the file must hold the whole update with the
  other program's change done to it;
- exit 1 or 3 with nothing written: the file must be the other program's
  deed done to the original.

Usage: scripts/race-other-writers.py TOOL [WORK_FOLDER] [TRIALS]
       [--reader] [--seen LAYER_FOLDER] [--min-trials N]
(TRIALS at the small sizes, a tenth of it, at least N (28), at 200 MB; the
200 MB file needs that much room in WORK_FOLDER, twice. --reader holds the
file open in each trial, which natively refuses the tool's lease; --seen
runs the tool through a layer (overlayfs, bindfs) mounted over
WORK_FOLDER's files while the other program writes beneath.) Each run ends
as: exit 0 with everything kept; nothing written, the deed kept; exit 3
"check the file" with the whole update and the deed on it; lost with exit
0 (the deed gone: an in-place change between the last look and the write
is the one window left); or damaged (anything else, a cut file among them).
Exit 1 when an append was lost or a file damaged.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Size, and the share of TRIALS run at that size.
SIZES = [("3.3 KB", 3300, 1), ("420 KB", 420000, 1), ("200 MB", 200_000_000, 0.1)]
APPENDED = b"[Appended]\r\nKey = 1\r\n"


def make_file(path, size, realistic):
    with open(path, "wb") as out:
        out.write(realistic)
        out.write(b"[Padding]\r\n")
        written = len(realistic) + 11
        i = 0
        while written < size:
            line = b"Setting%08d = some value 123456\r\n" % i
            out.write(line)
            written += len(line)
            i += 1


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def append(path, original):
    with open(path, "ab") as f:
        f.write(APPENDED)


def change_same_bytes(path, original):
    # A keyword of the stored list, within what the tool rewrites.
    at = original.find(b"Keyword_0 = If") + len(b"Keyword_0 = ")
    fd = os.open(path, os.O_WRONLY)
    os.pwrite(fd, b"XX", at)
    os.close(fd)


# Swapping the path is played at exact moments by tests/safety/moments_test
# instead: by timing alone, a swap just after the tool's last look cannot
# be told from one just before it.
DEEDS = [("append", append), ("same-size change", change_same_bytes)]


def judge(tool, work, code, err, after, original, update, deed):
    """One of: kept (exit 0, all kept), refused (nothing written, the deed
    kept), checked (exit 3 "check the file", the whole update with the deed
    on it), lost (exit 0, the deed gone), damaged (anything else)."""
    scratch = os.path.join(work, "scratch", "PureBasic.prefs")
    os.makedirs(os.path.dirname(scratch), exist_ok=True)

    def deed_on(bytes_before):
        with open(scratch, "wb") as f:
            f.write(bytes_before)
        deed(scratch, original)
        return read(scratch)
    on_update = deed_on(update)
    if code == 0:
        if after == on_update:
            return "kept"
        # Done before the tool read the file: the tool's update of what the
        # other program left.
        with open(scratch, "wb") as f:
            f.write(deed_on(original))
        subprocess.run([tool, scratch], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return "kept" if after == read(scratch) else "lost"
    # Exit 1 or 2: the deed came before the read and broke the file for
    # it (or a layer showed it half made); nothing was written.
    if code in (1, 2, 3) and (code != 3 or b"nothing was" in err) and after == deed_on(original):
        return "refused"
    if code == 3 and b"check the file" in err and after == on_update:
        return "checked"
    return "damaged"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tool")
    parser.add_argument("work", nargs="?", default=tempfile.gettempdir())
    parser.add_argument("trials", nargs="?", type=int, default=200)
    parser.add_argument("--reader", action="store_true",
                        help="a reader holds the file open in each trial (natively: no lease)")
    parser.add_argument("--seen", help="the tool's path to WORK through a layer (overlayfs, FUSE); "
                        "the other program writes WORK beneath it")
    parser.add_argument("--min-trials", type=int, default=28)
    args = parser.parse_args()
    tool = args.tool
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "tests", "fixtures", "merge", "realistic.prefs"), "rb") as f:
        realistic = f.read()
    work = tempfile.mkdtemp(prefix="race-", dir=args.work)
    seen_dir = os.path.join(args.seen, os.path.basename(work)) if args.seen else work
    print("| file | deed | trials | exit 0, all kept | nothing written, kept | exit 3 check the file, "
          "all in | lost with exit 0 | damaged |")
    print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    bad_total = 0
    try:
        for label, size, share in SIZES:
            original_path = os.path.join(work, "original.prefs")
            make_file(original_path, size, realistic)
            original = read(original_path)
            # A file of its own for each run: a FUSE layer keeps an earlier
            # file's size for a while, and would show a copy over it cut.
            runs = iter(range(1 << 30))

            def fresh():
                name = "PureBasic-%d.prefs" % next(runs)
                path = os.path.join(work, name)
                shutil.copyfile(original_path, path)
                return path, os.path.join(seen_dir, name)
            times = []
            for _ in range(7):
                path, seen = fresh()
                start = time.perf_counter()
                subprocess.run([tool, seen], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times.append(time.perf_counter() - start)
                os.unlink(path)
            path = os.path.join(work, "update.prefs")
            shutil.copyfile(original_path, path)
            subprocess.run([tool, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            update = read(path)
            os.unlink(path)
            t = statistics.median(times)
            for name, deed in DEEDS:
                counts = {"kept": 0, "refused": 0, "checked": 0, "lost": 0, "damaged": 0}
                for _ in range(max(args.min_trials, int(args.trials * share))):
                    path, seen = fresh()
                    reader = open(path, "rb") if args.reader else None
                    child = subprocess.Popen([tool, seen], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.PIPE)
                    time.sleep(random.uniform(0, 1.2 * t))
                    deed(path, original)
                    err = child.communicate()[1]
                    if reader:
                        reader.close()
                    after = read(path)
                    end = judge(tool, work, child.returncode, err, after, original, update, deed)
                    counts[end] += 1
                    os.unlink(path)
                    if end in ("lost", "damaged"):
                        print("   %s: exit %d, %d bytes (update %d) %s" % (
                            end, child.returncode, len(after or b""), len(update),
                            err.decode(errors="replace").strip()))
                bad_total += counts["damaged"] + (counts["lost"] if name == "append" else 0)
                print("| %s | %s | %d | %d | %d | %d | %d | %d |" % (
                    label, name, sum(counts.values()), counts["kept"], counts["refused"],
                    counts["checked"], counts["lost"], counts["damaged"]))
    finally:
        shutil.rmtree(work)
    return 1 if bad_total else 0


if __name__ == "__main__":
    sys.exit(main())
