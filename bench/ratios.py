#!/usr/bin/env python3
"""The figures and target ratios of one benchmark run, as Markdown.

    bench/ratios.py [--smoke] BENCHMARK_JSON PROCESS_CSV

BENCHMARK_JSON is what kwu-bench writes with --benchmark_out_format=json
(every repetition); PROCESS_CSV what scripts/bench-process.sh writes. Every
ratio is taken between figures of these two files, that is of one run.
Exits 1 when a benchmark failed or a figure a ratio needs is missing from a
run that should have it; a target missed is reported, not an error.
--smoke (the test command's run on tiny inputs) prints the figures and no
verdict on the targets: at those sizes a verdict would mean nothing.
"""

import csv
import json
import statistics
import sys
from collections import defaultdict

MB = 1_000_000


def duration(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:.1f} µs"
    if seconds < 1:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds:.3f} s"


def file_size(size):
    return f"{size / 1000:.0f} KB" if size < MB else f"{size / MB:.1f} MB"


def verdict(met):
    return "met" if met else "**missed**"


def in_process_times(path):
    """Seconds per iteration of every repetition, by benchmark name."""
    with open(path, encoding="utf-8") as file:
        report = json.load(file)
    per_unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times, rates, failed = defaultdict(list), {}, []
    for run in report["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration":
            continue
        name = run.get("run_name", run["name"]).removesuffix("/real_time")
        if run.get("error_occurred"):
            failed.append(f"{name}: {run.get('error_message', 'failed')}")
            continue
        seconds = run["real_time"] * per_unit[run["time_unit"]]
        times[name].append(seconds)
        if "bytes_per_second" in run:
            rates[name] = seconds * run["bytes_per_second"]  # bytes per iteration
    return report.get("context", {}), times, rates, failed


def process_runs(path):
    """Seconds, peak memory, CPU time and page faults of every run, by
    (case, command)."""
    seconds, rss, cpu, faults, size = (defaultdict(list), defaultdict(list), defaultdict(list),
                                       defaultdict(list), {})
    with open(path, encoding="utf-8") as file:
        for row in csv.DictReader(file):
            key = (row["case"], row["command"])
            seconds[key].append(float(row["seconds"]))
            rss[key].append(int(row["max_rss_kib"]) * 1024)
            cpu[key].append((float(row["user_seconds"]), float(row["system_seconds"])))
            faults[key].append(int(row["minor_faults"]))
            size[row["case"]] = int(row["file_bytes"])
    return seconds, rss, cpu, faults, size


def is_hostile(case):
    return case.startswith(("groups-", "line-"))


def main(json_path, csv_path, smoke=False):
    context, times, rates, failed = in_process_times(json_path)
    seconds, rss, cpu, faults, size = process_runs(csv_path)
    median = {name: statistics.median(values) for name, values in times.items()}
    out = []
    problems = list(failed)
    targets = []  # (what, measured, target, met)

    out.append(f"Machine: {context.get('num_cpus', '?')} CPUs as Google Benchmark sees them, "
               f"load average {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))} "
               f"when kwu-bench started; build {context.get('library_build_type', '?')} "
               "library (Debian's; affects only its bookkeeping).\n")

    out.append("## In-process figures (kwu-bench)\n")
    out.append("| Benchmark | Median | Min | MB/s (median) | Repetitions |")
    out.append("|---|---:|---:|---:|---:|")
    for name, values in times.items():
        rate = f"{rates[name] / median[name] / MB:.0f}" if name in rates else ""
        out.append(f"| {name} | {duration(median[name])} | {duration(min(values))} | {rate} | "
                   f"{len(values)} |")

    out.append("\n## Readers: time of the peer over ours, same bytes, same run\n")
    out.append("Each of our readers parses every line of every group here, the work the peers "
               "do too.\n")
    out.append("| Input | Source | Ours | inih-count / ours | inih-copy / ours | "
               "SimpleIni / ours |")
    out.append("|---|---|---|---:|---:|---:|")
    for name in median:
        parts = name.split("/")
        if parts[0] != "read" or not parts[1].startswith("ours"):
            continue
        ours, source, input_name = parts[1], parts[2], parts[3]
        cells = []
        for peer in ("inih-count", "inih-copy", "SimpleIni"):
            theirs = f"read/{peer}/{source}/{input_name}"
            if theirs not in median:
                problems.append(f"{theirs} missing")
                cells.append("—")
                continue
            ratio = median[theirs] / median[name]
            cells.append(f"{ratio:.2f}")
            if input_name == "groups-10MB" and source == "memory" and peer != "inih-count":
                bound = 1 if peer == "inih-copy" else 3
                targets.append((f"reader {ours} vs {peer}, groups-10MB in memory, times as fast",
                                f"{ratio:.2f}", f"≥ {bound}", ratio >= bound))
        out.append(f"| {input_name} | {source} | {ours} | " + " | ".join(cells) + " |")

    if "merge/keywords-100000" in median and "merge/keywords-10000" in median:
        growth = median["merge/keywords-100000"] / median["merge/keywords-10000"]
        largest = median["merge/keywords-100000"]
        targets.append(("merge, 100,000 / 10,000 stored keywords", f"{growth:.2f}", "≤ 12",
                        growth <= 12))
        targets.append(("merge of 100,000 stored keywords", duration(largest), "< 1 s",
                        largest < 1))

    def aim_of(case):
        """The bound on tool / floor for a many-groups file of this size."""
        if size[case] < 1_000_000:
            return 1.5
        return 2 if size[case] < 50 * MB else 2.5

    def before_aim(case):
        """The bound on tool / before: a real file's size no slower, a
        quarter slower at most at sizes users do not have, a fifth on the
        hostile files; none for the peak-memory case."""
        if is_hostile(case):
            return 1.2
        if case.startswith("keywords"):
            return None
        return 1.03 if size[case] < 1_000_000 else 1.25

    def mid(case, command):
        return statistics.median(seconds[(case, command)])

    def low(case, command):
        return min(seconds[(case, command)])

    cases = sorted(size, key=lambda case: (case.startswith("keywords"), size[case],
                                           not case.endswith("-start")))
    with_before = any(command == "before" for _, command in seconds)
    shown = ["tool", "floor"] + (["before"] if with_before else []) + ["start"]
    if cases:
        out.append("\n## Whole process (scripts/bench-process.sh)\n")
        out.append("Each command starts from a fresh, flushed copy of the file; times are wall "
                   "clock from spawn to reap, median (min) over the rounds; ratios are of the "
                   "medians (of the minimums in brackets).\n")
        header = ["File", "tool", "kwu-floor"] + (["before"] if with_before else []) + \
            ["/bin/true", "tool / floor"] + (["before / floor", "tool / before"] if with_before
                                              else []) + ["tool peak RSS", "Rounds"]
        out.append("| " + " | ".join(header) + " |")
        out.append("|---|" + "---:|" * (len(header) - 1))
    for case in cases:
        if any((case, c) not in seconds for c in shown):
            problems.append(f"{case}: a command is missing")
            continue

        def ratio(a, b):
            return f"{mid(case, a) / mid(case, b):.2f} ({low(case, a) / low(case, b):.2f})"

        peak = max(rss[(case, "tool")])
        cells = [f"{duration(mid(case, c))} ({duration(low(case, c))})" for c in shown]
        ratios = [ratio("tool", "floor")]
        if with_before:
            ratios += [ratio("before", "floor"), ratio("tool", "before")]
        out.append(f"| {case} ({file_size(size[case])}) | " + " | ".join(cells + ratios) +
                   f" | {peak / MB:.1f} MB ({peak / size[case]:.2f} × file) | "
                   f"{len(seconds[(case, 'tool')])} |")
        to_floor = mid(case, "tool") / mid(case, "floor")
        if with_before and before_aim(case) is not None:
            to_before = mid(case, "tool") / mid(case, "before")
            targets.append((f"tool / before, {case}", f"{to_before:.2f}",
                            f"≤ {before_aim(case)}", to_before <= before_aim(case)))
        if is_hostile(case):
            # Measured against the tool before a change only: the many
            # sections and the long line cost the store work the floor
            # never does, by design.
            continue
        if case.startswith("keywords"):
            targets.append((f"tool peak RSS, {case}", f"{peak / size[case]:.2f} × file",
                            "≤ 6 × file", peak <= 6 * size[case]))
            continue
        bound = 1.5 * size[case] + 8 * 1024 * 1024
        targets.append((f"tool / floor, {case}", f"{to_floor:.2f}", f"≤ {aim_of(case)}",
                        to_floor <= aim_of(case)))
        targets.append((f"tool peak RSS, {case}", f"{peak / MB:.1f} MB", f"≤ {bound / MB:.1f} MB",
                        peak <= bound))
    if cases:
        out.append("\nWhere the time goes, medians (the process's own accounting from wait4: CPU "
                   "time in user and kernel mode, minor page faults), and peak RSS (the largest "
                   "over the rounds):\n")
        out.append("| File | Command | user | kernel | minor faults | peak RSS |")
        out.append("|---|---|---:|---:|---:|---:|")
        for case in cases:
            for command in shown[:-1]:
                key = (case, command)
                user = statistics.median(u for u, _ in cpu[key])
                kernel = statistics.median(k for _, k in cpu[key])
                out.append(f"| {case} | {command} | {duration(user)} | {duration(kernel)} | "
                           f"{statistics.median(faults[key]):.0f} | {max(rss[key]) / MB:.1f} MB |")

    out.append("\n## Targets\n")
    if smoke:
        out.append(f"{len(targets)} targets, not judged: a smoke run's inputs are too small for "
                   "its figures to mean anything; the targets are read in a full run of "
                   "scripts/bench.sh.")
    else:
        out.append("| Target | Measured | Bound | Verdict |")
        out.append("|---|---:|---:|---|")
        for what, measured, bound, met in targets:
            out.append(f"| {what} | {measured} | {bound} | {verdict(met)} |")
    for problem in problems:
        out.append(f"\nPROBLEM: {problem}")
    print("\n".join(out))
    return 1 if problems else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    smoke = arguments[:1] == ["--smoke"]
    if smoke:
        arguments = arguments[1:]
    if len(arguments) != 2:
        sys.exit(__doc__)
    sys.exit(main(arguments[0], arguments[1], smoke))
