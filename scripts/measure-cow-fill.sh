#!/usr/bin/env bash
# How often a rewrite on btrfs is damaged when another program fills the
# disk right after the tool's room check. A 512 MiB btrfs loop image, a
# preference file of about 5 MB, the disk filled so that the check (twice
# the bytes to write plus 1 MiB) just passes; then, for each trial, the
# tool starts and another program takes all the rest at a moment drawn
# from the first 30 ms of the run. Prints how each run ended. Root only;
# not a test (the moment is chance).
#   scripts/measure-cow-fill.sh TOOL [TRIALS]
set -u
tool="$1"
trials="${2:-40}"
fixtures="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/fixtures" && pwd)"
work="$(mktemp -d /tmp/kwu-cow-fill.XXXXXX)"
mnt="$work/mnt"
mkdir -p "$mnt"
truncate -s 512m "$work/img"
loop="$(losetup -f --show "$work/img")" || exit 1
trap 'umount "$mnt"; losetup -d "$loop"; rm -rf "$work"' EXIT
mkfs.btrfs -q -f "$loop" >/dev/null && mount "$loop" "$mnt" || exit 1
{
  cat "$fixtures/merge/realistic.prefs"
  printf '[Padding]\r\n'
  awk 'BEGIN { for (i = 0; i < 170000; i++) printf "Setting%06d = some value 123\r\n", i }'
} >"$work/orig.prefs"
cp "$work/orig.prefs" "$work/expected.prefs"
"$tool" "$work/expected.prefs" >/dev/null 2>&1
available() { echo $(($(stat -f -c '%a' "$mnt") * $(stat -f -c '%S' "$mnt"))); }
declare -A ends
for _ in $(seq "$trials"); do
  rm -f "$mnt"/filler* "$mnt/PureBasic.prefs"
  sync
  cp "$work/orig.prefs" "$mnt/PureBasic.prefs"
  sync
  fallocate -l $(($(available) - 12 * 1024 * 1024)) "$mnt/filler" 2>/dev/null
  sync
  delay="$(awk -v r=$RANDOM 'BEGIN { printf "%.4f", r / 32768 * 0.03 }')"
  "$tool" "$mnt/PureBasic.prefs" >/dev/null 2>"$work/err" &
  pid=$!
  sleep "$delay"
  dd if=/dev/zero of="$mnt/filler2" bs=64k >/dev/null 2>&1
  wait "$pid"
  code=$?
  if cmp -s "$mnt/PureBasic.prefs" "$work/orig.prefs"; then
    file=original
  elif cmp -s "$mnt/PureBasic.prefs" "$work/expected.prefs"; then
    file="full update"
  else
    file=damaged
    echo "damaged: $(cat "$work/err")"
  fi
  ends["exit $code, $file"]=$((${ends["exit $code, $file"]:-0} + 1))
done
for end in "${!ends[@]}"; do
  echo "$end: ${ends[$end]}"
done
