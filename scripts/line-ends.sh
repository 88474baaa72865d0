#!/usr/bin/env bash
# The tools on one preference file written with each shape of line end:
# CR LF, LF, lone CR, LF CR, CR CR LF and a mixture (the same lines every
# time), a dry run (-n) and a real run on a fresh copy each, in rounds that
# interleave the shapes. Each figure is the median of its rounds as a ratio
# to the CR LF file of the same size in the same run (and, for the Windows
# tool under Wine, to the native tool), so that what a line end costs shows
# apart from what starting a process (or Wine) costs.
#
#   scripts/line-ends.sh OUT_CSV ROUNDS LINES NAME=TOOL...
#
# TOOL is a native program, or "wine:" and a Windows program, which runs
# under Wine in a private prefix. NAME labels its rows. LINES may be given
# as a list ("80000" or "45000,450000"). One CSV row per run:
# tool,lines,bytes,shape,mode,round,seconds; the ratios go to stdout.
# The aim, no shape above 1.5 times the CR LF file, is read in these
# ratios (scripts/bench.sh, docs/benchmarks.md) and never checked here: a
# timing is no test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ $# -ge 4 ] || {
  echo "usage: $0 OUT_CSV ROUNDS LINES NAME=TOOL..." >&2
  exit 2
}
out="$1" rounds="$2" lines="$3"
shift 3
tools=("$@")

work="$(mktemp -d)"
wine_used=0
cleanup() {
  if [ "$wine_used" -eq 1 ]; then
    timeout 20 wineserver -k >/dev/null 2>&1 </dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

for entry in "${tools[@]}"; do
  program="${entry#*=}"
  program="${program#wine:}"
  [ -x "$program" ] || [ -f "$program" ] || {
    echo "$0: no program at $program" >&2
    exit 1
  }
  case "$entry" in
    *=wine:*) wine_used=1 ;;
  esac
done
if [ "$wine_used" -eq 1 ]; then
  export HOME="$work/home"
  mkdir -p "$HOME"
  export LC_ALL=C.UTF-8
  export KWU_WINEPREFIX="$work/prefix"
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh
  kwu_wine_prepare
  kwu_wine_server_start
fi

shapes=(crlf lf cr lfcr crcrlf mixed)

# The same lines with each line end: groups of keys, the "Indentation"
# group with a short keyword list near the start.
make_files() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
count, folder, layout = int(sys.argv[1]), sys.argv[2], sys.argv[3]
# "normal": the lines as this tool writes them, so that only the CR LF file
# is in normal form and the others are rewritten whole; "tight": "K=v"
# lines, rewritten whole whatever their line ends.
spacing = " " if layout == "normal" else ""
lines = ["[Global]", "Version = 5.73", "[Indentation]", "NbKeywords = 2",
         "Keyword_0 = With", "Before_0 = 0", "After_0 = 1",
         "Keyword_1 = EndWith", "Before_1 = -1", "After_1 = 0"]
group = 0
while len(lines) < count:
    if len(lines) % 40 == 10:
        lines.append("[Group%d]" % group)
        group += 1
    else:
        lines.append("K%d%s=%s%d" % (len(lines), spacing, spacing, len(lines) % 100))
ends = {"crlf": ["\r\n"], "lf": ["\n"], "cr": ["\r"], "lfcr": ["\n\r"],
        "crcrlf": ["\r\r\n"], "mixed": ["\r\n", "\n", "\r", "\n\r", "\r\r\n"]}
for shape, cycle in ends.items():
    with open("%s/%s.prefs" % (folder, shape), "w", newline="", encoding="ascii") as f:
        f.write("".join(line + cycle[i % len(cycle)] for i, line in enumerate(lines)))
PY
}

# run NAME=TOOL MODE FILE: the seconds one run takes; the file is a fresh
# copy, made and flushed outside the timing.
run_once() {
  local entry="$1" mode="$2" input="$3"
  local program="${entry#*=}" args=()
  cp "$input" "$work/run.prefs"
  sync "$work/run.prefs"
  local target="$work/run.prefs"
  [ "$mode" = dry ] && args=(-n)
  local start end code
  if [ "${program#wine:}" != "$program" ]; then
    start=$EPOCHREALTIME
    timeout -k 5 120 wine "${program#wine:}" "${args[@]}" "$(kwu_winpath "$target")" \
      >"$work/out" 2>"$work/err" </dev/null && code=0 || code=$?
  else
    start=$EPOCHREALTIME
    timeout -k 5 120 "$program" "${args[@]}" "$target" >"$work/out" 2>"$work/err" </dev/null &&
      code=0 || code=$?
  fi
  end=$EPOCHREALTIME
  if [ "$code" -ne 0 ]; then
    echo "$0: ${entry%%=*} $mode on $(basename "$input"): exit code $code" >&2
    cat "$work/err" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

echo "tool,layout,lines,bytes,shape,mode,round,seconds" >"$out"
IFS=, read -r -a line_counts <<<"$lines"
for count in "${line_counts[@]}"; do
 for layout in normal tight; do
  files="$work/files-$count-$layout"
  mkdir -p "$files"
  make_files "$count" "$files" "$layout"
  bytes="$(stat -c %s "$files/crlf.prefs")"
  for ((round = 0; round < rounds; round++)); do
    for entry in "${tools[@]}"; do
      for ((i = 0; i < ${#shapes[@]}; i++)); do
        # The order turns from round to round, so that no shape always
        # runs first (or right after the slowest).
        shape="${shapes[(i + round) % ${#shapes[@]}]}"
        for mode in dry real; do
          seconds="$(run_once "$entry" "$mode" "$files/$shape.prefs")"
          echo "${entry%%=*},$layout,$count,$bytes,$shape,$mode,$round,$seconds" >>"$out"
        done
      done
    done
  done
  rm -rf "$files"
  echo "line ends: $count $layout lines ($bytes bytes with CR LF) done, $rounds rounds" >&2
 done
done

python3 - "$out" <<'PY'
import csv, statistics, sys
from collections import defaultdict
rows = list(csv.DictReader(open(sys.argv[1])))
runs = defaultdict(list)
for row in rows:
    key = (row["tool"], row["layout"], int(row["lines"]), row["bytes"], row["shape"], row["mode"])
    runs[key].append(float(row["seconds"]))
median = {key: statistics.median(values) for key, values in runs.items()}
tools = list(dict.fromkeys(row["tool"] for row in rows))
native = next((t for t in tools if not t.startswith("windows")), None)
print("| tool | lines | shape | -n | -n / CR LF | real run | real / CR LF | real / %s |"
      % (native or "native"))
print("| --- | --- | --- | --- | --- | --- | --- | --- |")
for key in sorted((k for k in median if k[5] == "dry"),
                  key=lambda k: (tools.index(k[0]), k[2], k[1])):
    tool, layout, lines, size, shape, _ = key
    cells = [tool, "%d %s (%s bytes)" % (lines, layout, size), shape]
    for mode in ("dry", "real"):
        value = median[(tool, layout, lines, size, shape, mode)]
        base = median[(tool, layout, lines, size, "crlf", mode)]
        cells += ["%.3f s" % value, "%.2f" % (value / base)]
    other = median.get((native, layout, lines, size, shape, "real"))
    real = median[(tool, layout, lines, size, shape, "real")]
    cells.append("%.2f" % (real / other) if other and tool != native else "")
    print("| " + " | ".join(cells) + " |")
PY
