#!/usr/bin/env python3
"""Plays another program that writes the preference file at a random
moment of the tool's run, many times, and counts what became of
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
       [--reader] [--seen LAYER_FOLDER] [--min-trials N] [--sizes LIST]
       [--deeds LIST] [--shape padded|hand|shrinks] [--aim SECONDS]
       [--delay CALL[:N]] [--fail-fsync] [--wine] [--server]
TRIALS at the small sizes, a tenth of it, at least N (28), at 200 MB; the
200 MB file needs that much room in WORK_FOLDER, twice.
  --reader   holds the file open in each trial, which natively refuses the
             tool's lease.
  --seen     runs the tool through a layer (overlayfs, bindfs) mounted over
             WORK_FOLDER's files while the other program writes beneath.
  --sizes, --deeds  pick among "3.3KB,420KB,200MB" and "append,change".
  --shape    hand: lines every other one of which is hand-written
             ("key=value", LF), so that the tool rebuilds every byte after
             the group in many writes; the same-size change then lands at
             nine tenths of the file. shrinks: the file holds the whole list
             already, one line padded with blanks, so that the update cuts it.
  --aim      the deed at a random moment of [0, SECONDS) after the first
             write (the first changed byte seen changing, read through the
             reader's descriptor, so natively it needs --reader), as one
             write through a descriptor opened before the run; in place of
             a moment of [0, 1.2 T).
  --delay    runs the tool under strace with its Nth CALL on the file (the
             1st by default) held 1 s at its entry, and does the deed 0.4 s
             after the file's first change (inotify: the reservation of the
             growth, or the first write), so that it lands while that call
             waits.
  --fail-fsync  the first fsync fails with EIO (strace), so that the tool
             puts the old bytes back.
  --wine     TOOL is the Windows tool, run under Wine in the prefix the
             environment names (WINEPREFIX), with the file's Windows path;
             the other program stays native.
  --server   with --wine, --delay holds the call in the prefix's wineserver
             (Wine's server makes the cut of SetEndOfFile: ftruncate64).
Each run ends as: exit 0 with everything kept; nothing written, the deed
kept; exit 3 "check the file" with the whole update and the deed on it;
lost (the deed gone, the file otherwise the update, or after a failed
write the original); or damaged (anything else, a cut file among them).
Exit 1 when an append was lost or a file damaged.
"""
import argparse
import ctypes
import os
import random
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Size, and the share of TRIALS run at that size.
SIZES = [("3.3 KB", 3300, 1), ("420 KB", 420000, 1), ("200 MB", 200_000_000, 0.1)]
APPENDED = b"[Appended]\r\nKey = 1\r\n"


# The padding after the realistic file: lines in normal form, which the
# tool leaves as they are, or with every other one hand-written, which it
# rebuilds: each line then is a piece of its own, so that the rewrite goes
# out in many writes of 64 KiB.
NORMAL = b"Setting%08d = some value 123456\r\n"
SHAPES = {
    "padded": (b"[Padding]\r\n", (NORMAL,)),
    "hand": (b"[Hand]\n", (b"Setting%08d=some value 123456\n", NORMAL)),
    "shrinks": (b"[Padding]\r\n", (NORMAL,)),
}


def head_of(shape, fixtures):
    """The realistic file, or for "shrinks" its update with one line padded
    by blanks, which the update takes out again."""
    if shape != "shrinks":
        with open(os.path.join(fixtures, "realistic.prefs"), "rb") as f:
            return f.read()
    with open(os.path.join(fixtures, "realistic.expected"), "rb") as f:
        head = f.read()
    return head.replace(b"\r\nBefore_0 = 0\r\n", b"\r\nBefore_0        =          0\r\n", 1)


def make_file(path, size, realistic, shape):
    header, pattern = SHAPES[shape]
    with open(path, "wb") as out:
        out.write(realistic)
        out.write(header)
        written = len(realistic) + len(header)
        i = 0
        chunk = []
        while written < size:
            line = pattern[i % len(pattern)] % i
            chunk.append(line)
            written += len(line)
            i += 1
            if len(chunk) == 4096:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def append(path, original):
    with open(path, "ab") as f:
        f.write(APPENDED)


def change_at(original):
    """Where the same-size change lands: a keyword of the stored list,
    within what the tool rewrites; in a hand-written file a value at nine
    tenths of it, which the rewrite reaches late."""
    if original.find(b"[Hand]\n") >= 0:
        return original.find(b"=", len(original) * 9 // 10) + 1
    return original.find(b"Keyword_0 = If") + len(b"Keyword_0 = ")


def change_same_bytes(path, original):
    at = change_at(original)
    fd = os.open(path, os.O_WRONLY)
    os.pwrite(fd, b"XX", at)
    os.close(fd)


# Swapping the path is played at exact moments by tests/safety/moments_test
# instead: by timing alone, a swap just after the tool's last look cannot
# be told from one just before it.
DEEDS = [("append", append), ("same-size change", change_same_bytes)]
DEED_NAMES = {"append": "append", "change": "same-size change"}

IN_MODIFY = 0x2
libc = ctypes.CDLL(None, use_errno=True)


def first_write_watch(path):
    """An inotify descriptor that becomes readable at the first write to
    PATH (by any process, through any layer above it)."""
    fd = libc.inotify_init1(os.O_CLOEXEC)
    if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(path), IN_MODIFY) < 0:
        raise OSError(ctypes.get_errno(), "inotify")
    return fd


def quick_deed(name, path, original):
    """The deed as one system call on a descriptor opened now: aimed at a
    window of microseconds, an open of its own would miss it."""
    if name == "append":
        fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        return fd, lambda: os.write(fd, APPENDED)
    fd = os.open(path, os.O_WRONLY)
    at = change_at(original)
    return fd, lambda: os.pwrite(fd, b"XX", at)


def first_difference(a, b):
    at = 0
    step = 1 << 20
    while a[at:at + step] == b[at:at + step] and at < min(len(a), len(b)):
        at += step
    while at < min(len(a), len(b)) and a[at] == b[at]:
        at += 1
    return at


def wait_for_first_write(fd, at, original, child):
    """Until the file's first changed byte changes (the rewrite's first
    write), read through FD, or the tool ends."""
    was = original[at:at + 64]
    polls = 0
    while os.pread(fd, len(was), at) == was:
        polls += 1
        if polls % 1000 == 0 and child.poll() is not None:
            return


def pause(seconds):
    # time.sleep overshoots by tens of microseconds; the last stretch spins.
    end = time.perf_counter() + seconds
    if seconds > 0.002:
        time.sleep(seconds - 0.001)
    while time.perf_counter() < end:
        pass


def wineserver_pid():
    """The wineserver of the prefix WINEPREFIX names: the one working in
    that prefix's server folder."""
    prefix = os.stat(os.environ["WINEPREFIX"])
    folder = "server-%x-%x" % (prefix.st_dev, prefix.st_ino)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink("/proc/%s/cwd" % pid)) == folder:
                return pid
        except OSError:
            pass
    raise SystemExit("no wineserver runs for " + os.environ["WINEPREFIX"])


def hold_in_server(path, delay):
    """strace attached to the wineserver, holding CALL on PATH; returns once
    it is attached."""
    call, _, nth = delay.partition(":")
    tracer = subprocess.Popen(
        ["strace", "-o", "/dev/null", "-p", wineserver_pid(), "-P", os.path.realpath(path),
         "-e", "inject=%s:delay_enter=1000000:when=%s" % (call, nth or "1")],
        stderr=subprocess.PIPE)
    tracer.stderr.readline()  # "Process N attached"
    return tracer


def command(tool, path, wine, delay=None, fail_fsync=False):
    run = [tool, path]
    if wine:
        run = ["wine", tool, "Z:" + path.replace("/", "\\")]
    if delay is None and not fail_fsync:
        return run
    traced = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", os.path.realpath(path)]
    call, _, nth = (delay or "").partition(":")
    if fail_fsync and call != "fsync":
        traced += ["-e", "inject=fsync:error=EIO:when=1"]
    if delay:
        # The failing fsync held too is one injection of both.
        failing = "error=EIO:" if fail_fsync and call == "fsync" else ""
        traced += ["-e", "inject=%s:%sdelay_enter=1000000:when=%s" % (call, failing, nth or "1")]
    return traced + run


def judge(tool, wine, work, code, err, after, original, update, deed):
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
        subprocess.run(command(tool, scratch, wine), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return "kept" if after == read(scratch) else "lost"
    # Exit 1 or 2: the deed came before the read and broke the file for
    # it (or a layer showed it half made); nothing was written.
    if code in (1, 2, 3) and (code != 3 or b"nothing was" in err) and after == deed_on(original):
        return "refused"
    if code == 3 and b"check the file" in err and after == on_update:
        return "checked"
    # The deed gone, the file otherwise whole: the update, or (a failed
    # write put back) the original.
    if after in (original, update):
        return "lost"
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
    parser.add_argument("--sizes", default="3.3KB,420KB,200MB")
    parser.add_argument("--deeds", default="append,change")
    parser.add_argument("--shape", choices=sorted(SHAPES), default="padded")
    parser.add_argument("--aim", type=float,
                        help="the deed within this many seconds after the first write")
    parser.add_argument("--wine", action="store_true",
                        help="TOOL is the Windows tool, run under Wine")
    parser.add_argument("--delay", help="CALL[:N]: the Nth CALL on the file held 1 s (strace)")
    parser.add_argument("--fail-fsync", action="store_true",
                        help="the first fsync fails with EIO (strace)")
    parser.add_argument("--server", action="store_true",
                        help="with --wine, --delay holds the call in the wineserver")
    args = parser.parse_args()
    if args.aim is not None and not (args.reader or args.wine):
        parser.error("--aim reads the file through a descriptor, which natively refuses the "
                     "lease: it needs --reader (or --wine)")
    sizes = [s for s in SIZES if s[0].replace(" ", "") in args.sizes.split(",")]
    deeds = [d for d in DEEDS if d[0] in [DEED_NAMES[n] for n in args.deeds.split(",")]]
    tool = args.tool
    here = os.path.dirname(os.path.abspath(__file__))
    realistic = head_of(args.shape, os.path.join(here, "..", "tests", "fixtures", "merge"))
    work = tempfile.mkdtemp(prefix="race-", dir=args.work)
    seen_dir = os.path.join(args.seen, os.path.basename(work)) if args.seen else work
    print("| file | deed | trials | exit 0, all kept | nothing written, kept | exit 3 check the file, "
          "all in | lost | damaged |")
    print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    bad_total = 0
    # A file of its own for each run, across the sizes too: a FUSE layer
    # keeps an earlier file's size for a while, and would show a copy over
    # it cut; overlayfs keeps the file it found under a name, and would
    # update one removed beneath it.
    runs = iter(range(1 << 30))
    try:
        for label, size, share in sizes:
            original_path = os.path.join(work, "original.prefs")
            make_file(original_path, size, realistic, args.shape)
            original = read(original_path)

            def fresh():
                name = "PureBasic-%d.prefs" % next(runs)
                path = os.path.join(work, name)
                shutil.copyfile(original_path, path)
                return path, os.path.join(seen_dir, name)
            times = []
            for _ in range(7):
                path, seen = fresh()
                start = time.perf_counter()
                subprocess.run(command(tool, seen, args.wine), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
                times.append(time.perf_counter() - start)
                os.unlink(path)
            path = os.path.join(work, "update.prefs")
            shutil.copyfile(original_path, path)
            subprocess.run(command(tool, path, args.wine), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            update = read(path)
            os.unlink(path)
            t = statistics.median(times)
            first = first_difference(original, update)
            for name, deed in deeds:
                counts = {"kept": 0, "refused": 0, "checked": 0, "lost": 0, "damaged": 0}
                for _ in range(max(args.min_trials, int(args.trials * share))):
                    path, seen = fresh()
                    # Under Wine a descriptor of a native program refuses nothing.
                    reader = open(path, "rb") if args.reader or args.wine else None
                    watch = first_write_watch(path) if args.delay else None
                    quick = quick_deed(name, path, original) if args.aim is not None else None
                    tracer = hold_in_server(path, args.delay) if args.server else None
                    child = subprocess.Popen(command(tool, seen, args.wine,
                                                     None if args.server else args.delay,
                                                     args.fail_fsync),
                                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                             stdin=subprocess.DEVNULL)
                    if watch is not None:
                        # A run that never writes gets the deed once it ends.
                        while not select.select([watch], [], [], 0.05)[0]:
                            if child.poll() is not None:
                                break
                        pause(0.4)
                        os.close(watch)
                    elif quick is not None:
                        wait_for_first_write(reader.fileno(), first, original, child)
                        pause(random.uniform(0, args.aim))
                    else:
                        pause(random.uniform(0, 1.2 * t))
                    if quick is not None:
                        quick[1]()
                        os.close(quick[0])
                    else:
                        deed(path, original)
                    err = child.communicate()[1]
                    if tracer:
                        tracer.terminate()
                        tracer.wait()
                    if reader:
                        reader.close()
                    after = read(path)
                    end = judge(tool, args.wine, work, child.returncode, err, after, original,
                                update, deed)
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
