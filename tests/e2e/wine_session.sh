# shellcheck shell=bash
# Sourced by the end-to-end tests: a private work folder, Wine prefix and
# wineserver, and (when asked) a private Xvfb; all of it is ended and removed
# when the test script exits, however it exits.
#   session_start [--display] PARENT-FOLDER NAME
# Afterwards: $work (scratch folder), $WINEPREFIX, $DISPLAY (with --display).

e2e_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo_root="$(cd "$e2e_dir/../.." && pwd)"

# shellcheck source=tests/support/checks.sh
source "$e2e_dir/../support/checks.sh"
xvfb_pid=""
work=""

session_end() {
  if [ -n "$work" ] && [ -n "${WINEPREFIX:-}" ]; then
    timeout 20 wineserver -k >/dev/null 2>&1 </dev/null || true
    timeout 20 wineserver -w >/dev/null 2>&1 </dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "$work" ] && [ -z "${KWU_KEEP_E2E:-}" ]; then
    rm -rf "$work"
  fi
}

session_start() {
  local with_display=0
  if [ "$1" = "--display" ]; then
    with_display=1
    shift
  fi
  mkdir -p "$1"
  work="$(mktemp -d "$1/$2.XXXXXX")"
  trap session_end EXIT
  trap 'exit 130' INT TERM
  export HOME="$work/home"
  mkdir -p "$HOME"
  # Wine reads arguments and writes file names in the locale's encoding.
  export LC_ALL=C.UTF-8
  export KWU_WINEPREFIX="$work/prefix"
  # shellcheck source=scripts/wine-env.sh
  source "$repo_root/scripts/wine-env.sh"

  if [ "$with_display" -eq 1 ]; then
    # The X server picks a free display itself, so parallel runs never meet.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp 3>"$work/display" \
      >"$work/xvfb.log" 2>&1 </dev/null &
    xvfb_pid=$!
    local waited=0
    until [ -s "$work/display" ]; do
      if [ "$waited" -ge 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:"
        cat "$work/xvfb.log"
        exit 1
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
  else
    unset DISPLAY
  fi

  kwu_wine_prepare
  kwu_wine_server_start
}

# The Windows form of the prefix's roaming application-data folder.
roaming_folder_unix() {
  local user
  for user in "$WINEPREFIX"/drive_c/users/*; do
    if [ "$(basename "$user")" != "Public" ] && [ -d "$user/AppData/Roaming" ]; then
      printf '%s' "$user/AppData/Roaming"
      return 0
    fi
  done
  return 1
}
roaming_folder_windows() {
  local unix
  unix="$(roaming_folder_unix)" || return 1
  printf 'C:\\users\\%s\\AppData\\Roaming' "$(basename "$(dirname "$(dirname "$unix")")")"
}

same_bytes() { cmp -s "$1" "$2"; }
empty_file() { [ -f "$1" ] && [ ! -s "$1" ]; }

session_result() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    return 1
  fi
  echo "all checks passed"
}
