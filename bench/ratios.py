#!/usr/bin/env python3
"""The figures and target ratios of one benchmark run, as Markdown.

    bench/ratios.py BENCHMARK_JSON PROCESS_CSV

BENCHMARK_JSON is what kwu-bench writes with --benchmark_out_format=json
(every repetition); PROCESS_CSV what scripts/bench-process.sh writes. Every
ratio is taken between figures of these two files, that is of one run.
Exits 1 when a benchmark failed or a figure a ratio needs is missing from a
run that should have it; a target missed is reported, not an error.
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


def main(json_path, csv_path):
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

    cases = sorted(size, key=lambda case: (size[case], not case.endswith("-start")))
    if cases:
        out.append("\n## Whole process (scripts/bench-process.sh)\n")
        out.append("Each command starts from a fresh, flushed copy of the file; times are wall "
                   "clock, median (min) over the rounds.\n")
        out.append("| File | tool | dd conv=fsync | kwu-floor | /bin/true | tool / dd | "
                   "tool / floor | tool peak RSS | RSS bound | Rounds |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for case in cases:
        def mid(command):
            return statistics.median(seconds[(case, command)])

        def low(command):
            return min(seconds[(case, command)])

        if any((case, c) not in seconds for c in ("tool", "dd", "floor", "start")):
            problems.append(f"{case}: a command is missing")
            continue
        to_dd, to_floor = mid("tool") / mid("dd"), mid("tool") / mid("floor")
        to_dd_low, to_floor_low = low("tool") / low("dd"), low("tool") / low("floor")
        peak = max(rss[(case, "tool")])
        bound = 1.5 * size[case] + 8 * 1024 * 1024
        cells = [f"{duration(mid(c))} ({duration(low(c))})" for c in ("tool", "dd", "floor", "start")]
        out.append(f"| {case} ({size[case] / MB:.1f} MB) | " + " | ".join(cells) +
                   f" | {to_dd:.2f} ({to_dd_low:.2f}) | {to_floor:.2f} ({to_floor_low:.2f}) | "
                   f"{peak / MB:.1f} MB ({peak / size[case]:.2f} × file) | {bound / MB:.1f} MB | "
                   f"{len(seconds[(case, 'tool')])} |")
        targets.append((f"tool / dd, {case}", f"{to_dd:.2f}", "≤ 1.5", to_dd <= 1.5))
        targets.append((f"tool peak RSS, {case}", f"{peak / MB:.1f} MB", f"≤ {bound / MB:.1f} MB",
                        peak <= bound))
        targets.append((f"tool / floor, {case}", f"{to_floor:.2f}", "2 (aim beyond this round)",
                        to_floor <= 2))
    if cases:
        out.append("\nRatios in brackets are of the minimums. Where the time goes, medians "
                   "(`/usr/bin/time`: CPU seconds in user / kernel mode, 10 ms steps; minor page "
                   "faults), and peak RSS:\n")
        out.append("| File | Command | user | kernel | minor faults | peak RSS |")
        out.append("|---|---|---:|---:|---:|---:|")
        for case in cases:
            for command in ("tool", "dd", "floor"):
                key = (case, command)
                user = statistics.median(u for u, _ in cpu[key])
                kernel = statistics.median(k for _, k in cpu[key])
                out.append(f"| {case} | {command} | {user:.2f} s | {kernel:.2f} s | "
                           f"{statistics.median(faults[key]):.0f} | {max(rss[key]) / MB:.1f} MB |")

    out.append("\n## Targets\n")
    out.append("| Target | Measured | Bound | Verdict |")
    out.append("|---|---:|---:|---|")
    for what, measured, bound, met in targets:
        out.append(f"| {what} | {measured} | {bound} | {verdict(met)} |")
    for problem in problems:
        out.append(f"\nPROBLEM: {problem}")
    print("\n".join(out))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
