#!/usr/bin/env bash
# The native tool on nearly full file systems: a btrfs image on a loop
# device (copy-on-write: overwriting needs new space, and so does putting
# the old bytes back), an ext4 image and a tmpfs. Each is filled so that
# only a given amount stays free, at many levels around what a rewrite
# needs, for preference files of about 1 KB, 20 KB and 400 KB. Every run
# must end with the original bytes and exit 3, or with the full update and
# exit 0; and with room again, a second run must give the full update.
# Usage: full_file_systems.sh TOOL FIXTURES WORK_PARENT
# A file system the machine cannot give (no loop device, no right to mount)
# is skipped with its reason; exit 77 (skipped) when not root or when none
# can be made at all.
set -uo pipefail
export LC_ALL=C
tool="$1"
fixtures="$2"
mkdir -p "$3"
work="$(mktemp -d "$3/full-fs.XXXXXX")"
mounts=()
loops=()
point=""
cleanup() {
  for mount in "${mounts[@]}"; do umount "$mount" 2>/dev/null || umount -l "$mount"; done
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: needs root to mount file systems"
  exit 77
fi

# Preference files of the three sizes: the realistic file, then a group of
# plain settings to bring it to size (written by one awk, not a process per
# line: that alone took most of the test's time on a busy machine).
# Expected bytes come from a run with plenty of room.
realistic_bytes="$(wc -c <"$fixtures/merge/realistic.prefs")"
for size in 1 20 400; do
  {
    cat "$fixtures/merge/realistic.prefs"
    printf '[Padding]\r\n'
    awk -v base="$realistic_bytes" -v target=$((size * 1024)) \
      'BEGIN { for (i = 0; base + i * 30 < target; i++) printf "Setting%06d = some value 123\r\n", i }'
  } >"$work/orig-$size.prefs"
  cp "$work/orig-$size.prefs" "$work/expected-$size.prefs"
  if ! "$tool" "$work/expected-$size.prefs" >/dev/null 2>&1; then
    echo "FAILED: the $size KB file does not update with room to spare"
    exit 1
  fi
done

# mount_fs TYPE: mounts a fresh file system of that type at $point.
# Status 2 when no loop device can be had.
mount_fs() {
  local type="$1"
  point="$work/mnt-$1"
  mkdir -p "$point"
  case "$type" in
    tmpfs)
      mount -t tmpfs -o size=24m tmpfs "$point" || return 1
      ;;
    ext4 | btrfs)
      truncate -s 256m "$work/$type.img"
      local loop
      loop="$(losetup -f --show "$work/$type.img" 2>/dev/null)" || return 2
      loops+=("$loop")
      if [ "$type" = ext4 ]; then
        # No blocks kept back for root: the tool counts only what any user
        # may take, and the levels below are meant for everyone.
        mkfs.ext4 -q -F -m 0 "$loop" >/dev/null 2>&1 || return 1
      else
        mkfs.btrfs -q -f "$loop" >/dev/null 2>&1 || return 1
      fi
      mount "$loop" "$point" || return 1
      ;;
  esac
  mounts+=("$point")
}

available() { echo $(( $(stat -f -c '%a' "$1") * $(stat -f -c '%S' "$1") )); }

# Takes all free space but `leave` bytes: most with fallocate, the rest
# with writes until the file system refuses, then gives `leave` back.
fill_leaving() {
  local point="$1" leave="$2"
  rm -f "$point/filler" "$point/topoff"
  sync
  local bulk=$(( $(available "$point") - leave - 2 * 1024 * 1024 ))
  [ "$bulk" -gt 0 ] && fallocate -l "$bulk" "$point/filler" 2>/dev/null
  dd if=/dev/zero of="$point/topoff" bs=4k >/dev/null 2>&1
  sync
  # What a 4 KiB write could not take, in the smallest blocks there are.
  dd if=/dev/zero of="$point/topoff" bs=512 oflag=append conv=notrunc >/dev/null 2>&1
  sync
  if [ "$leave" -gt 0 ]; then
    local size
    size="$(stat -c %s "$point/topoff")"
    truncate -s $(( size > leave ? size - leave : 0 )) "$point/topoff"
  fi
  sync
}

failures=0
skipped=0
# Twice the room from one level to the next, and closer steps from 1 to
# 4 MiB: ext4 and tmpfs turn from refusing to updating between 0 and 4 KiB
# (the rewrite overwrites in place), btrfs between 1 and 3 MiB (copy on
# write, and a new metadata chunk), where it moves with the machine.
levels_kb=(0 4 8 16 32 64 128 256 512 1024 1536 2048 3072 4096 8192)
summary=""
for type in btrfs ext4 tmpfs; do
  mount_fs "$type"
  code=$?
  if [ "$code" -ne 0 ]; then
    # Only where the machine cannot give one: no loop device, or no right
    # (or kernel support) to mount it. Said loudly, and the rest still runs.
    reason="cannot be made or mounted here"
    [ "$code" -eq 2 ] && reason="no loop device available here"
    echo "SKIPPED $type: $reason"
    summary+="$type: SKIPPED ($reason)\n"
    skipped=$((skipped + 1))
    continue
  fi
  for size in 1 20 400; do
    updated=0
    refused=0
    for level in "${levels_kb[@]}"; do
      rm -f "$point/filler" "$point/topoff"
      cp "$work/orig-$size.prefs" "$point/PureBasic.prefs"
      fill_leaving "$point" $((level * 1024))
      "$tool" "$point/PureBasic.prefs" >"$work/out" 2>"$work/err"
      code=$?
      if [ "$code" -eq 0 ] && cmp -s "$point/PureBasic.prefs" "$work/expected-$size.prefs"; then
        updated=$((updated + 1))
      elif [ "$code" -eq 3 ] && cmp -s "$point/PureBasic.prefs" "$work/orig-$size.prefs"; then
        refused=$((refused + 1))
      else
        echo "FAILED $type, $size KB, $level KB free: exit $code, file neither original nor update"
        sed 's/^/    /' "$work/err"
        failures=$((failures + 1))
      fi
      # With room again the same file must update whole.
      rm -f "$point/filler" "$point/topoff"
      sync
      if ! "$tool" "$point/PureBasic.prefs" >/dev/null 2>"$work/err" ||
        ! cmp -s "$point/PureBasic.prefs" "$work/expected-$size.prefs"; then
        echo "FAILED $type, $size KB, $level KB free: a second run with room did not give the update"
        failures=$((failures + 1))
      fi
    done
    line="$type, $size KB: ${#levels_kb[@]} fill levels: $updated updated (exit 0), $refused refused with the original intact (exit 3)"
    echo "$line"
    summary+="$line\n"
  done
done
printf '\nsummary:\n%b' "$summary"
if [ "$failures" -eq 0 ] && [ "$skipped" -eq 3 ]; then
  echo "SKIPPED: no file system could be made here"
  exit 77
fi
[ "$failures" -eq 0 ] && echo "all runs ended whole" && exit 0
echo "$failures failures"
exit 1
