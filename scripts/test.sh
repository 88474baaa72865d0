#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native (g++, and
# clang with the sanitizers) and Windows builds, runs their tests (the
# Windows ones under Wine, the programs' end-to-end tests included), a
# short fuzzing run of each target, a smoke run of the benchmark and the
# release and install checks (CONTRIBUTING.md says what each stage finds).
# Every stage runs even when an earlier one failed, so one run tells every
# failure; a stage that needs what a failed stage could not build says so
# and is not run. The last lines list each stage with passed, failed or
# not run and its time, then "N passed, N failed, N not run"; the exit
# code is 1 when any stage failed or was not run.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
# KWU_JOBS: how many compiles and tests run at once (default: one for each
# processor); scripts/release.sh and scripts/test-install.sh read it too.
export KWU_JOBS="${KWU_JOBS:-$(nproc)}"

# The stages, in order: a build preset to build and test, or a script.
# Adding a stage is adding its line; a script that is not there fails the
# run, it is never skipped.
stages=(
  "scripts/install-deps.sh"
  "preset native"
  "preset native-asan"
  "preset native-portable"
  "preset windows-x86"
  "scripts/test-fuzz.sh"
  "scripts/test-bench-smoke.sh"
  "scripts/test-release.sh"
  "scripts/test-install.sh"
)

# What a stage takes from an earlier one, which it cannot run without:
# every stage needs the packages, and the Windows tests pair the Windows
# tool with the native one the native build makes. Only the build counts
# here: a preset whose tests failed has still built what others need.
declare -A needs=(
  ["preset windows-x86"]="preset native"
)

# shellcheck source=scripts/sanitizer-options.sh
source scripts/sanitizer-options.sh

declare -A built=() outcome=() took=() why=()

# preset NAME: configures, builds and tests one preset; marks it built as
# soon as the build is through.
preset() {
  cmake --preset "$1" >/dev/null || return 1
  cmake --build --preset "$1" -j "$KWU_JOBS" || return 1
  built["preset $1"]=1
  # -j overrides the presets' "jobs".
  ctest --preset "$1" -j "$KWU_JOBS"
}

# The stage, earlier in the list, that failed to make what this one needs.
missing_need() {
  local stage="$1" need
  for need in "${stages[0]}" ${needs[$stage]:+"${needs[$stage]}"}; do
    [ "$need" = "$stage" ] && continue
    if [ -n "${outcome[$need]:-}" ] && [ -z "${built[$need]:-}" ]; then
      printf '%s' "$need"
      return 0
    fi
  done
  return 1
}

summary() {
  local stage passed=0 failed=0 not_run=0 total=0
  printf '\n=== stages\n'
  for stage in "${stages[@]}"; do
    case "${outcome[$stage]:-not run}" in
      passed) passed=$((passed + 1)) ;;
      failed) failed=$((failed + 1)) ;;
      *) not_run=$((not_run + 1)) ;;
    esac
    total=$((total + ${took[$stage]:-0}))
    printf '  %-8s %-32s %5s s%s\n' "${outcome[$stage]:-not run}" "$stage" "${took[$stage]:--}" \
      "${why[$stage]:+  (${why[$stage]})}"
  done
  printf '=== %d passed, %d failed, %d not run (%d s)\n' "$passed" "$failed" "$not_run" "$total"
  # The same count in the plain form that CI reads ("skipped" being the
  # stages not run).
  printf 'stages: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$not_run"
  [ "$failed" -eq 0 ] && [ "$not_run" -eq 0 ]
}

# An interrupt ends the whole run, with the list of what ran so far.
trap 'summary; exit 130' INT TERM

for stage in "${stages[@]}"; do
  printf '\n=== %s\n' "$stage"
  if need="$(missing_need "$stage")"; then
    outcome[$stage]="not run"
    why[$stage]="needs what $need makes, and that stage failed"
    echo "test.sh: not run: $stage needs what $need makes, and that stage failed"
    continue
  fi
  started=$SECONDS
  code=0
  case "$stage" in
    preset\ *)
      preset "${stage#preset }" || code=$?
      ;;
    *)
      if [ -x "$stage" ]; then
        "$stage" || code=$?
      else
        echo "test.sh: stage $stage: no such executable script" >&2
        code=1
      fi
      ;;
  esac
  took[$stage]=$((SECONDS - started))
  if [ "$code" -eq 0 ]; then
    outcome[$stage]=passed
    built[$stage]=1
  else
    outcome[$stage]=failed
    why[$stage]="exit code $code"
  fi
done

summary || exit 1
