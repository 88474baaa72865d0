#!/usr/bin/env bash
# A request to end the tool at each pause point of its write
# (pause_at_moment: the rewrite lock just taken, the path checked, the
# bytes to replace checked, the blocks below the old end written, the
# growth written, the cut made, the flush done, and a failed flush's
# restore with the old bytes written back), for an update that grows the
# file and one that cuts it. Natively the signals TERM, INT, HUP, QUIT and
# PIPE, sent with kill; in the Windows build under Wine a console Ctrl-C
# and Ctrl-Break from console_event_driver, in the tool's own console.
# Each run must end as:
#   before the first changed byte (locked, path, checked): ended there, by
#     that signal (natively bash's 128+N), the original untouched;
#   from there until the file is whole (below, grown, cut, flushed,
#     restored): ended by that signal only once it is whole: the update,
#     or for the restore the original.
# Under Wine an event held until then shows as console_event_driver's
# "held yes", one that ended the tool at once as "held no"; either way the
# tool never came back to say its exit code.
# Usage: signals_at_moments.sh native|wine PAUSE_AT_MOMENT FIXTURES WORK_PARENT [DRIVER]
set -uo pipefail
mode="$1"
pauser="$2"
fixtures="$3"
driver="${5:-}"
safety_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "$mode" = wine ]; then
  # shellcheck source=tests/e2e/wine_session.sh
  source "$safety_dir/../e2e/wine_session.sh"
  session_start "$4" signals-at-moments
  requests=(c break)
else
  mkdir -p "$4"
  work="$(mktemp -d "$4/signals-at-moments.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  requests=(TERM INT HUP QUIT PIPE)
fi
export LC_ALL=C
# SIGQUIT's default leaves a core file.
ulimit -c 0

cp "$fixtures/merge/realistic.prefs" "$work/grows.prefs"
cp "$fixtures/merge/realistic.expected" "$work/grows.expected"
sed -e 's/^Before_0 = 0\r$/Before_0        =          0\r/' \
  -e 's/^After_0 = 1\r$/After_0             =             1      \r/' \
  "$fixtures/merge/realistic.expected" >"$work/shrinks.prefs"
cp "$fixtures/merge/realistic.expected" "$work/shrinks.expected"
cmp -s "$work/shrinks.prefs" "$work/shrinks.expected" && {
  echo "FAILED: the shrinking original is the update"
  exit 1
}

failures=0
runs=0
undeliverable=""
for update in grows shrinks; do
  for moment in locked path checked below grown cut flushed restored; do
    [ "$update" = grows ] && [ "$moment" = cut ] && continue
    case "$moment" in
      locked | path | checked | restored) whole="$work/$update.prefs" ;;
      *) whole="$work/$update.expected" ;;
    esac
    case "$moment" in
      locked | path | checked) holds=no ;;
      *) holds=yes ;;
    esac
    for request in "${requests[@]}"; do
      [ "$request" = "$undeliverable" ] && continue
      runs=$((runs + 1))
      name="$update, $moment, $request"
      file="$work/run-$runs.prefs"
      cp "$work/$update.prefs" "$file"
      if [ "$mode" = wine ]; then
        wine "$driver" "$request" "$(kwu_winpath "$file")" "$(kwu_winpath "$pauser")" "$moment" \
          >"$work/out" 2>"$work/err" </dev/null
        driver_code=$?
        tr -d '\r' <"$work/out" >"$work/report"
        if [ "$driver_code" -eq 3 ]; then
          echo "not delivered under Wine: $request ($(head -1 "$work/report")); its other runs left out"
          undeliverable="$request"
          continue
        fi
        held="$(sed -n 's/^held //p' "$work/report")"
        if [ "$driver_code" -ne 0 ] || [ "$held" != "$holds" ] ||
          grep -q '^exit ' "$file.out" 2>/dev/null || ! cmp -s "$file" "$whole"; then
          echo "FAILED $name: driver exit $driver_code, held ${held:-?} (expected $holds):"
          sed 's/^/    /' "$work/report" "$work/err" "$file.out" 2>/dev/null
          cmp "$file" "$whole" | sed 's/^/    /'
          failures=$((failures + 1))
          continue
        fi
        echo "ok $name: $(head -1 "$work/report"), held $held, the file whole"
        continue
      fi
      # Started as a terminal would start it: a background job of a script
      # ignores INT and QUIT otherwise.
      env --default-signal=INT,QUIT "$pauser" "$moment" "$file" >"$work/out" 2>"$work/err" \
        </dev/null &
      paused_run=$!
      while [ ! -e "$file.paused" ] && kill -0 "$paused_run" 2>/dev/null; do
        sleep 0.01
      done
      if [ ! -e "$file.paused" ]; then
        wait "$paused_run"
        echo "FAILED $name: the moment never came:"
        sed 's/^/    /' "$work/err"
        failures=$((failures + 1))
        continue
      fi
      kill -s "$request" "$paused_run"
      : >"$file.go"
      wait "$paused_run"
      code=$?
      expected=$((128 + $(kill -l "$request")))
      if [ "$code" -ne "$expected" ] || ! cmp -s "$file" "$whole"; then
        echo "FAILED $name: exit $code (expected $expected), the file $(cmp -s "$file" "$whole" && echo whole || echo "not what it should be"):"
        sed 's/^/    /' "$work/out" "$work/err"
        cmp "$file" "$whole" | sed 's/^/    /'
        failures=$((failures + 1))
        continue
      fi
      echo "ok $name: exit $code, the file whole"
    done
  done
done
echo
echo "summary ($mode): $runs runs, $failures failed"
[ "$failures" -eq 0 ]
