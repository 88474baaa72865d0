# shellcheck shell=bash
# Sourced by the shell tests: one line per check, "ok: …" or "FAILED: …",
# and a count of the failures in $failures for the script's exit code.

failures=0
pass() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
