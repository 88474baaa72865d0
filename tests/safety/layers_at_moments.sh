#!/usr/bin/env bash
# The native tool rewrites a file through overlayfs and through bindfs
# (FUSE) while another program writes the same file through the path
# beneath (the overlay's upper folder, bindfs's source folder), at each
# pause point of the rewrite (hold_at_moment: the lock taken, the path
# checked, the first write, written with the cut next, flushed). A lease
# on the layer stops nobody beneath it, so only the rewrite's own checks
# stand between that program's change and a false success: the tool may
# exit 0 only when the file beneath is the full update with the change
# done on it; else exit 3, naming another program. Where a FUSE layer's own caches hide the change
# from every read through it (the tool's, and a fresh reader's after the
# run), the run is counted and shown as hidden by the layer; a
# same-size change made just before the first write is written over, the
# window an in-place rewrite keeps, counted and shown as such.
# Usage: layers_at_moments.sh HOLD_AT_MOMENT FIXTURES WORK_PARENT
# Skipped (77) without root, overlayfs or FUSE.
set -uo pipefail
holder="$1"
fixtures="$2"
mkdir -p "$3"
work="$(mktemp -d "$3/layers-moments.XXXXXX")"
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C
# shellcheck source=tests/support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: needs root to mount file systems"
  exit 77
fi

original="$fixtures/merge/realistic.prefs"
appended=$'[Appended]\r\nKey = 1\r\n'
# Where the tool's change begins: the count of the "Indentation" group.
offset="$(grep -abo 'NbKeywords' "$original" | head -n 1 | cut -d: -f1)"
export appended offset

# deed NAME FILE: what the other program does to the file beneath.
deed_command() {
  case "$1" in
    appends) printf 'printf "%%s" "$appended" >>"$0"' ;;
    changes) printf 'printf XXXXXXXXXX | dd of="$0" bs=1 seek="$offset" conv=notrunc status=none' ;;
  esac
}

# What the file holds when the deed is done on the full update.
cp "$fixtures/merge/realistic.expected" "$work/expected.prefs"
for deed in appends changes; do
  cp "$work/expected.prefs" "$work/after-$deed.prefs"
  sh -c "$(deed_command "$deed")" "$work/after-$deed.prefs"
done

summary=""
# layer NAME SEEN_DIR BENEATH_DIR CACHES: every moment and deed through one
# layer; CACHES "yes" for a layer with caches of its own (FUSE keeps pages
# and sizes), "no" for one that shares the file's own (overlayfs).
layer() {
  local name="$1" seen="$2" beneath="$3" caches="$4"
  local kept=0 refused=0 hidden=0 overwritten=0 lost=0
  local run=0
  for moment in locked checked write cut flushed; do
    for deed in appends changes; do
      # A file of its own for each run: a layer's caches of an earlier
      # run's file (FUSE keeps its size for a while) stay out of it.
      run=$((run + 1))
      local file="PureBasic-$run.prefs"
      cp "$original" "$beneath/$file"
      sync
      "$holder" "$moment" exit "$seen/$file" -- \
        sh -c "$(deed_command "$deed")" "$beneath/$file" \
        >"$work/summary" 2>"$work/err" </dev/null
      if [ $? -ne 0 ]; then
        echo "FAILED $name, $moment, another program $deed: hold_at_moment failed:"
        sed 's/^/    /' "$work/err"
        failures=$((failures + 1))
        continue
      fi
      local code
      code="$(awk '{ print $2 }' "$work/summary")"
      if [ "$code" -ne 0 ]; then
        refused=$((refused + 1))
      elif cmp -s "$beneath/$file" "$work/after-$deed.prefs"; then
        # The full update, and the other program's deed done on it after.
        kept=$((kept + 1))
      elif [ "$moment" = write ] && [ "$deed" = changes ] && cmp -s "$beneath/$file" "$work/expected.prefs"; then
        # Bytes changed just before the rewrite writes them are written
        # over: no look can find them afterwards (docs/reliability.md).
        echo "written over: $name, $moment, another program $deed: exit 0, the change written over by the rewrite"
        overwritten=$((overwritten + 1))
      elif [ "$caches" = yes ] && cmp -s "$beneath/$file" "$work/expected.prefs" &&
        cmp -s "$seen/$file" "$work/expected.prefs"; then
        # Gone beneath, and never shown through the layer either.
        echo "hidden by $name: $moment, another program $deed: exit 0, the change gone beneath and never seen through the layer"
        hidden=$((hidden + 1))
      else
        echo "FAILED $name, $moment, another program $deed: exit 0, but the file beneath is not the update with the change done on it"
        lost=$((lost + 1))
        failures=$((failures + 1))
      fi
    done
  done
  local line="$name: 10 runs (5 moments, 2 deeds): $kept exit 0 (the update, the change done on it), $refused exit 3 (another program named), $hidden hidden by the layer's caches, $overwritten written over mid-write, $lost lost"
  echo "$line"
  summary+="$line\n"
}

ran=0
mkdir -p "$work/lower" "$work/upper" "$work/overlay-work" "$work/merged"
if mount -t overlay overlay \
  -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/overlay-work" "$work/merged" 2>/dev/null; then
  mounts+=("$work/merged")
  layer overlayfs "$work/merged" "$work/upper" no
  ran=1
else
  echo "SKIPPED overlayfs: it cannot be mounted here"
fi

mkdir -p "$work/source" "$work/bound"
if command -v bindfs >/dev/null && [ -c /dev/fuse ] && bindfs "$work/source" "$work/bound" 2>/dev/null; then
  mounts+=("$work/bound")
  layer bindfs "$work/bound" "$work/source" yes
  ran=1
else
  echo "SKIPPED bindfs: no bindfs or no FUSE here"
fi

[ "$ran" -eq 1 ] || exit 77
printf '\nsummary:\n%b' "$summary"
[ "$failures" -eq 0 ]
