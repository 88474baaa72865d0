# shellcheck shell=bash
# Sourced by the shell tests: one line per check, "ok: …" or "FAILED: …",
# a count of the passes in $passes, and of the failures in $failures for
# the script's exit code.

failures=0
passes=0
pass() {
  echo "ok: $*"
  passes=$((passes + 1))
}
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
