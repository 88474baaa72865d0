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
- exit 3 saying another program was at work: the file may be anything
  the other program left;
- exit 1 or 3 with nothing written: the file must be the other program's
  deed done to the original.

Usage: scripts/race-other-writers.py TOOL [WORK_FOLDER] [TRIALS]
(TRIALS at the small sizes, a tenth of it, at least 28, at 200 MB; the 200
MB file needs that much room in WORK_FOLDER, twice.)
"""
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


def main():
    tool = sys.argv[1]
    parent = sys.argv[2] if len(sys.argv) > 2 else tempfile.gettempdir()
    trials = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "tests", "fixtures", "merge", "realistic.prefs"), "rb") as f:
        realistic = f.read()
    work = tempfile.mkdtemp(prefix="race-", dir=parent)
    print("| file | deed | trials | exit 0, all kept | nothing written (exit 1, 3) | lost |")
    print("| --- | --- | ---: | ---: | ---: | ---: |")
    lost_total = 0
    try:
        for label, size, share in SIZES:
            original_path = os.path.join(work, "original.prefs")
            make_file(original_path, size, realistic)
            original = read(original_path)
            path = os.path.join(work, "PureBasic.prefs")
            times = []
            for _ in range(7):
                shutil.copyfile(original_path, path)
                start = time.perf_counter()
                subprocess.run([tool, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times.append(time.perf_counter() - start)
            update = read(path)
            t = statistics.median(times)
            for name, deed in DEEDS:
                ok = refused = lost = 0
                for _ in range(max(28, int(trials * share))):
                    shutil.copyfile(original_path, path)
                    child = subprocess.Popen([tool, path], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.PIPE)
                    time.sleep(random.uniform(0, 1.2 * t))
                    deed(path, original)
                    err = child.communicate()[1]
                    after = read(path)
                    # Expected when the tool's update stood and the deed
                    # came on top of it.
                    scratch = os.path.join(work, "scratch", "PureBasic.prefs")
                    os.makedirs(os.path.dirname(scratch), exist_ok=True)
                    with open(scratch, "wb") as f:
                        f.write(update)
                    deed(scratch, original)
                    on_update = read(scratch)

                    def deed_on(bytes_before):
                        with open(scratch, "wb") as f:
                            f.write(bytes_before)
                        deed(scratch, original)
                        return read(scratch)
                    if child.returncode == 0:
                        if after == on_update:
                            ok += 1
                            continue
                        # Done before the tool read the file: the tool's
                        # update of what the other program left.
                        with open(scratch, "wb") as f:
                            f.write(deed_on(original))
                        subprocess.run([tool, scratch], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                        if after == read(scratch):
                            ok += 1
                        else:
                            lost += 1
                            print("   lost: exit 0, %d bytes at the path (update %d, with the deed %d)"
                                  % (len(after or b""), len(update), len(on_update or b"")))
                    elif child.returncode == 3 and b"another program" in err:
                        refused += 1
                    elif child.returncode in (1, 3) and after == deed_on(original):
                        refused += 1
                    else:
                        lost += 1
                        print("   unexpected: exit %d %s" % (child.returncode, err.decode(errors="replace").strip()))
                lost_total += lost
                print("| %s | %s | %d | %d | %d | %d |" % (label, name, ok + refused + lost, ok, refused, lost))
    finally:
        shutil.rmtree(work)
    return 1 if lost_total else 0


if __name__ == "__main__":
    sys.exit(main())
