#!/usr/bin/env bash
# Whole-process benchmark: the update tool as the user runs it (one
# process: open, merge, close) against `dd ... conv=fsync` of the same file
# and against kwu-floor (bench/floor_update.cpp, the least the update
# needs), side by side in one run; `/bin/true` shows what starting a
# process and the measuring itself cost.
#
#   scripts/bench-process.sh BUILD_DIR OUT_CSV REPETITIONS SIZE...
#
# BUILD_DIR holds a built `bench` preset (scripts/bench.sh builds it). For
# each SIZE (bytes) it generates two files, the "Indentation" group near
# the start and near the end, checks that the tool and kwu-floor leave the
# same bytes, then makes REPETITIONS rounds; each round runs the four
# commands, in an order that turns round from one round to the next. Every
# command starts from a fresh copy of the input made and flushed to the
# device outside the timed region (the tool and the floor change it; dd
# writes a new file). Timed: from just before `/usr/bin/time -v COMMAND` is
# started to its end, wall clock (bash's EPOCHREALTIME), so every command
# pays the same start of /usr/bin/time; its "Maximum resident set size"
# is the command's peak memory. One CSV line per command run:
# case,command,repetition,seconds,max_rss_kib,user_seconds,system_seconds,
# minor_faults,file_bytes
set -euo pipefail
[ $# -ge 4 ] || {
  echo "usage: $0 BUILD_DIR OUT_CSV REPETITIONS SIZE..." >&2
  exit 2
}
build_dir="$1" out="$2" repetitions="$3"
shift 3
tool="$build_dir/app/keyword-updater"
floor="$build_dir/bench/kwu-floor"
make_input="$build_dir/bench/kwu-bench-input"
for program in "$tool" "$floor" "$make_input" /usr/bin/time; do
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
copy_file="$work/copy.prefs"

fresh_copy() {
  rm -f "$run_file" "$copy_file"
  cp "$1" "$run_file"
  sync "$run_file"
}

# Runs one command on a fresh copy and appends its CSV line.
measure() {
  local case_name="$1" input="$2" command="$3" repetition="$4"
  local argv
  case "$command" in
    tool) argv=("$tool" "$run_file") ;;
    dd) argv=(dd "if=$run_file" "of=$copy_file" bs=1M conv=fsync) ;;
    floor) argv=("$floor" "$run_file") ;;
    start) argv=(/bin/true) ;;
  esac
  fresh_copy "$input"
  local start end
  start=$EPOCHREALTIME
  if ! /usr/bin/time -v -o "$work/time.txt" "${argv[@]}" >/dev/null 2>"$work/stderr.txt"; then
    echo "$0: $case_name: ${argv[*]} failed:" >&2
    cat "$work/stderr.txt" "$work/time.txt" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  local seconds
  seconds="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')"
  # Peak memory, CPU time in user and kernel mode, minor page faults.
  local figures
  figures="$(awk -F': ' '
    /Maximum resident set size/ { rss = $2 }
    /User time/ { user = $2 }
    /System time/ { kernel = $2 }
    /Minor .* page faults/ { faults = $2 }
    END { print rss "," user "," kernel "," faults }' "$work/time.txt")"
  echo "$case_name,$command,$repetition,$seconds,$figures,$(stat -c %s "$input")" >>"$out"
}

echo "case,command,repetition,seconds,max_rss_kib,user_seconds,system_seconds,minor_faults,file_bytes" >"$out"
for size in "$@"; do
  for place in start end; do
    label="$((size / 1000000))MB"
    [ "$size" -lt 1000000 ] && label="$((size / 1000))KB"
    case_name="$label-$place"
    input="$work/input-$case_name.prefs"
    "$make_input" "$size" "$place" "$input"

    # The floor counts only if it does the same job: same bytes as the tool.
    fresh_copy "$input"
    "$tool" "$run_file" >/dev/null
    mv "$run_file" "$work/by-tool.prefs"
    fresh_copy "$input"
    "$floor" "$run_file"
    if ! cmp -s "$work/by-tool.prefs" "$run_file" || cmp -s "$input" "$run_file"; then
      echo "$0: $case_name: kwu-floor and the tool left different bytes" >&2
      exit 1
    fi
    rm -f "$work/by-tool.prefs"

    commands=(tool dd floor start)
    for ((repetition = 0; repetition < repetitions; repetition++)); do
      for ((i = 0; i < ${#commands[@]}; i++)); do
        measure "$case_name" "$input" "${commands[(i + repetition) % ${#commands[@]}]}" "$repetition"
      done
    done
    rm -f "$input"
    echo "whole process: $case_name done ($repetitions rounds)" >&2
  done
done
