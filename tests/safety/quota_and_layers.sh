#!/usr/bin/env bash
# The native tool where the room on the disk is not what the free-space
# count says: a btrfs subvolume with a quota group limit a little above
# what its files take, and btrfs reached through overlayfs (and through a
# FUSE layer, bindfs, where the machine has it) filled to many levels.
# Every run must end with the original bytes and exit 3, or with the full
# update and exit 0; with room again a second run must give the update.
# Usage: quota_and_layers.sh TOOL FIXTURES WORK_PARENT
# A TOOL ending in .exe is the Windows tool, run under Wine (which shows it
# every Unix file system as NTFS and no quota at all).
# What the machine cannot give (no loop device, no right to mount, no
# overlay or FUSE) is skipped with its reason; exit 77 when none of it can.
set -uo pipefail
tool="$1"
fixtures="$2"
mounts=()
loop=""
if [[ "$tool" == *.exe ]]; then
  # shellcheck source=tests/e2e/wine_session.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../e2e/wine_session.sh"
  session_start "$3" quota-layers
  run_tool() { timeout -k 5 120 wine "$tool" "$(kwu_winpath "$1")" </dev/null; }
else
  mkdir -p "$3"
  work="$(mktemp -d "$3/quota-layers.XXXXXX")"
  session_end() { rm -rf "$work"; }
  run_tool() { "$tool" "$1" </dev/null; }
fi
export LC_ALL=C
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
  session_end
}
trap cleanup EXIT

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: needs root to mount file systems"
  exit 77
fi

# Preference files of about 400 KB and 5 MB: the realistic file, then a
# group of plain settings to bring it to size. Expected bytes come from a
# run with plenty of room.
for size in 400 5120; do
  {
    cat "$fixtures/merge/realistic.prefs"
    printf '[Padding]\r\n'
    awk -v n=$((size * 1024 / 30)) 'BEGIN { for (i = 0; i < n; i++) printf "Setting%06d = some value 123\r\n", i }'
  } >"$work/orig-$size.prefs"
  cp "$work/orig-$size.prefs" "$work/expected-$size.prefs"
  if ! run_tool "$work/expected-$size.prefs" >/dev/null 2>&1; then
    echo "FAILED: the $size KB file does not update with room to spare"
    exit 1
  fi
done

failures=0
summary=""
# judge WHAT FILE SIZE: sorts one run's end into updated / refused, or a failure.
updated=0
refused=0
judge() {
  local what="$1" file="$2" size="$3" code="$4"
  if [ "$code" -eq 0 ] && cmp -s "$file" "$work/expected-$size.prefs"; then
    updated=$((updated + 1))
  elif [ "$code" -eq 3 ] && cmp -s "$file" "$work/orig-$size.prefs"; then
    refused=$((refused + 1))
  else
    echo "FAILED $what: exit $code, file neither original nor update"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  fi
}
second_run() {
  local what="$1" file="$2" size="$3"
  if ! run_tool "$file" >/dev/null 2>"$work/err" || ! cmp -s "$file" "$work/expected-$size.prefs"; then
    echo "FAILED $what: a second run with room did not give the update"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  fi
}
record() {
  echo "$1"
  summary+="$1\n"
}

truncate -s 512m "$work/btrfs.img"
if ! loop="$(losetup -f --show "$work/btrfs.img" 2>/dev/null)"; then
  loop=""
  echo "SKIPPED: no loop device available here"
  exit 77
fi
btrfs_point="$work/btrfs"
mkdir -p "$btrfs_point"
if ! mkfs.btrfs -q -f "$loop" >/dev/null 2>&1 || ! mount "$loop" "$btrfs_point"; then
  echo "SKIPPED: btrfs cannot be made or mounted here"
  exit 77
fi
mounts+=("$btrfs_point")

# --- a quota group limit on the file's subvolume
if [[ "$tool" == *.exe ]]; then
  # Wine answers a Windows program's free-space query with the disk's, and
  # has nothing that shows a quota: the room cannot be known there.
  record "btrfs qgroup limit: SKIPPED (under Wine no quota can be seen; see docs/reliability.md)"
elif btrfs quota enable "$btrfs_point" >/dev/null 2>&1; then
  for size in 400 5120; do
    updated=0
    refused=0
    for headroom_kb in 64 1024 4096; do
      sv="$btrfs_point/sv-$size-$headroom_kb"
      btrfs subvolume create "$sv" >/dev/null
      cp "$work/orig-$size.prefs" "$sv/PureBasic.prefs"
      btrfs filesystem sync "$sv" >/dev/null 2>&1
      btrfs quota rescan -w "$btrfs_point" >/dev/null 2>&1
      used="$(btrfs qgroup show --raw -f "$sv" 2>/dev/null | awk 'NR > 2 { print $2; exit }')"
      btrfs qgroup limit $((used + headroom_kb * 1024)) "$sv"
      run_tool "$sv/PureBasic.prefs" >"$work/out" 2>"$work/err"
      judge "qgroup, $size KB, $headroom_kb KB headroom" "$sv/PureBasic.prefs" "$size" $?
      btrfs qgroup limit none "$sv"
      second_run "qgroup, $size KB, $headroom_kb KB headroom" "$sv/PureBasic.prefs" "$size"
    done
    record "btrfs qgroup limit, $size KB: 3 headrooms (64 KB, 1 MB, 4 MB): $updated updated (exit 0), $refused refused with the original intact (exit 3)"
  done
  btrfs quota disable "$btrfs_point" >/dev/null 2>&1
else
  record "btrfs qgroup limit: SKIPPED (quotas cannot be enabled here)"
fi

available() { echo $(($(stat -f -c '%a' "$1") * $(stat -f -c '%S' "$1"))); }

# Takes all free space of the btrfs image but `leave` bytes.
fill_leaving() {
  local leave="$1"
  rm -f "$btrfs_point/filler" "$btrfs_point/topoff"
  sync
  local bulk=$(($(available "$btrfs_point") - leave - 2 * 1024 * 1024))
  [ "$bulk" -gt 0 ] && fallocate -l "$bulk" "$btrfs_point/filler" 2>/dev/null
  dd if=/dev/zero of="$btrfs_point/topoff" bs=4k >/dev/null 2>&1
  sync
  dd if=/dev/zero of="$btrfs_point/topoff" bs=512 oflag=append conv=notrunc >/dev/null 2>&1
  sync
  if [ "$leave" -gt 0 ]; then
    local have
    have="$(stat -c %s "$btrfs_point/topoff")"
    truncate -s $((have > leave ? have - leave : 0)) "$btrfs_point/topoff"
  fi
  sync
}

# layered NAME FILE_DIR: the fill levels for a file reached through a layer.
# 30 levels from nothing to well above what a rewrite of 400 KB takes.
levels_kb=(0 4 8 16 32 48 64 96 128 160 192 256 320 384 448 512 640 768 896 1024 1280 1536 1792 2048 2560 3072 3584 4096 6144 8192)
layered() {
  local name="$1" dir="$2"
  for size in 400; do
    updated=0
    refused=0
    for level in "${levels_kb[@]}"; do
      cp "$work/orig-$size.prefs" "$dir/PureBasic.prefs"
      fill_leaving $((level * 1024))
      run_tool "$dir/PureBasic.prefs" >"$work/out" 2>"$work/err"
      judge "$name, $size KB, $level KB free" "$dir/PureBasic.prefs" "$size" $?
      rm -f "$btrfs_point/filler" "$btrfs_point/topoff"
      sync
      second_run "$name, $size KB, $level KB free" "$dir/PureBasic.prefs" "$size"
    done
    record "btrfs through $name, $size KB: ${#levels_kb[@]} fill levels: $updated updated (exit 0), $refused refused with the original intact (exit 3)"
  done
}

# --- btrfs through overlayfs (upper and lower layers on the btrfs image)
mkdir -p "$btrfs_point/lower" "$btrfs_point/upper" "$btrfs_point/overlay-work" "$work/merged"
if mount -t overlay overlay \
  -o "lowerdir=$btrfs_point/lower,upperdir=$btrfs_point/upper,workdir=$btrfs_point/overlay-work" \
  "$work/merged" 2>/dev/null; then
  mounts+=("$work/merged")
  layered overlayfs "$work/merged"
  umount "$work/merged" && unset 'mounts[${#mounts[@]}-1]'
else
  record "btrfs through overlayfs: SKIPPED (overlayfs cannot be mounted here)"
fi

# --- btrfs through a FUSE layer
if command -v bindfs >/dev/null && [ -c /dev/fuse ]; then
  mkdir -p "$btrfs_point/bound" "$work/fuse"
  if bindfs "$btrfs_point/bound" "$work/fuse" 2>/dev/null; then
    mounts+=("$work/fuse")
    layered bindfs "$work/fuse"
  else
    record "btrfs through bindfs: SKIPPED (bindfs cannot mount here)"
  fi
else
  record "btrfs through bindfs: SKIPPED (no bindfs or no /dev/fuse here)"
fi

printf '\nsummary:\n%b' "$summary"
[ "$failures" -eq 0 ] && echo "all runs ended whole" && exit 0
echo "$failures failures"
exit 1
