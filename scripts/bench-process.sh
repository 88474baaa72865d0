#!/usr/bin/env bash
# Whole-process benchmark: the update tool as the user runs it (one
# process: open, merge, close) against kwu-floor (bench/floor_update.cpp,
# the least the update needs), side by side in one run; `/bin/true` shows
# what starting a process costs. With KWU_BENCH_BEFORE set to another build
# of the tool (a tree from before a change), that one runs in the same
# rounds as `before`.
#
#   scripts/bench-process.sh BUILD_DIR OUT_CSV ROUNDS CASE...
#
# BUILD_DIR holds a built `bench` preset (scripts/bench.sh builds it). A
# CASE is a SIZE in bytes, for two generated many-groups files with the
# "Indentation" group near the start and near the end, or keywords=COUNT,
# the settings file with COUNT stored keywords (for peak memory; it runs
# KWU_BENCH_PEAK_ROUNDS rounds, default 3), or one of the hostile files:
# groups=COUNT, the settings file and COUNT groups of one key each after
# it, or line=BYTES, the settings file and one line of BYTES bytes. For each file it first checks
# that the tool and kwu-floor (and `before`) leave the same bytes, then
# kwu-bench-run (bench/process_runner.cpp) makes the rounds: every command
# once per round, in an order that turns round, each from a fresh copy of
# the file made and flushed outside the timing; timed from spawn to reap,
# with the process's own accounting of CPU time, peak memory and page
# faults. One CSV line per command run:
# case,command,repetition,seconds,max_rss_kib,user_seconds,system_seconds,
# minor_faults,file_bytes
set -euo pipefail
[ $# -ge 4 ] || {
  echo "usage: $0 BUILD_DIR OUT_CSV ROUNDS CASE..." >&2
  exit 2
}
build_dir="$1" out="$2" rounds="$3"
shift 3
tool="$build_dir/app/keyword-updater"
floor="$build_dir/bench/kwu-floor"
make_input="$build_dir/bench/kwu-bench-input"
runner="$build_dir/bench/kwu-bench-run"
before="${KWU_BENCH_BEFORE:-}"
for program in "$tool" "$floor" "$make_input" "$runner" ${before:+"$before"}; do
  [ -x "$program" ] || {
    echo "$0: missing $program" >&2
    exit 1
  }
done

# On the disk the build lives on, not a memory file system: the flush to
# the device is part of what is measured.
work="$(mktemp -d -p "$build_dir" process-XXXXXX)"
trap 'rm -rf "$work"' EXIT
run_file="$work/run.prefs"

# Runs a program on a fresh copy of the input and keeps what it left.
result_of() {
  local input="$1" into="$2"
  shift 2
  cp "$input" "$run_file"
  "$@" "$run_file" >/dev/null
  mv "$run_file" "$into"
}

measure_file() {
  local case_name="$1" input="$2" case_rounds="$3"
  # The floor counts only if it does the same job: same bytes as the tool.
  result_of "$input" "$work/by-tool.prefs" "$tool"
  result_of "$input" "$work/by-floor.prefs" "$floor"
  if ! cmp -s "$work/by-tool.prefs" "$work/by-floor.prefs" || cmp -s "$input" "$work/by-tool.prefs"; then
    echo "$0: $case_name: kwu-floor and the tool left different bytes" >&2
    exit 1
  fi
  local commands=(-- tool "$tool" "{file}" -- floor "$floor" "{file}" -- start /bin/true)
  if [ -n "$before" ]; then
    result_of "$input" "$work/by-before.prefs" "$before"
    cmp -s "$work/by-tool.prefs" "$work/by-before.prefs" || {
      echo "$0: $case_name: the tool and $before left different bytes" >&2
      exit 1
    }
    commands+=(-- before "$before" "{file}")
  fi
  rm -f "$work"/by-*.prefs
  "$runner" "$out" "$case_name" "$input" "$run_file" "$case_rounds" "${commands[@]}"
  rm -f "$input"
  echo "whole process: $case_name done ($case_rounds rounds)" >&2
}

echo "case,command,repetition,seconds,max_rss_kib,user_seconds,system_seconds,minor_faults,file_bytes" >"$out"
for case_spec in "$@"; do
  if [[ "$case_spec" == keywords=* ]]; then
    count="${case_spec#keywords=}"
    input="$work/input-keywords.prefs"
    "$make_input" keywords "$count" "$input"
    measure_file "keywords-$count" "$input" "${KWU_BENCH_PEAK_ROUNDS:-3}"
    continue
  fi
  if [[ "$case_spec" == groups=* || "$case_spec" == line=* ]]; then
    kind="${case_spec%%=*}" count="${case_spec#*=}"
    input="$work/input-$kind.prefs"
    "$make_input" "$kind" "$count" "$input"
    measure_file "$kind-$count" "$input" "$rounds"
    continue
  fi
  size="$case_spec"
  label="$((size / 1000000))MB"
  [ "$size" -lt 1000000 ] && label="$((size / 1000))KB"
  for place in start end; do
    input="$work/input-$label-$place.prefs"
    "$make_input" "$size" "$place" "$input"
    measure_file "$label-$place" "$input" "$rounds"
  done
done
