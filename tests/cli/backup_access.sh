#!/usr/bin/env bash
# Who can read the backup copy (-b): nobody who cannot read the original,
# whoever runs the tool, whatever its umask or the folder's default access
# list, and the file's owner can read the copy of her own file; run by the
# owner, the copy's access is exactly the original's. Each row makes the
# file with its owner, group, mode and access list (in a folder whose
# default list names a user, where the row says so), runs the tool as a
# user of its own, then tries every test user on the original and on the
# copy. The copy keeps the original's modification time. Needs root for
# the users and groups it makes (and removes again); skipped (77)
# otherwise; the rows with a default list need setfacl and a file system
# that keeps access lists.
# A tool ending in .exe is the Windows tool, run under Wine in a prefix of
# the running user's own (Wine runs in no prefix of another user's). Wine
# shows a Windows program neither a Unix file's group bits nor its POSIX
# access list, so its copy is the user's alone: there the rows run by the
# file's owner, and the one who ran it can read the copy.
# Usage: backup_access.sh PATH-TO-keyword-updater FIXTURES-DIR
set -uo pipefail
tool="$1"
fixtures="$2"
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=tests/support/checks.sh
source "$repo_root/tests/support/checks.sh"
if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null || ! command -v setpriv >/dev/null; then
  echo "SKIPPED: the backup's access needs root, useradd and setpriv to make its users"
  exit 77
fi

# Under /tmp, with a copy of the tool, so that the users reach both
# whatever the folders above the build allow.
work="$(mktemp -d /tmp/backup-access.XXXXXX)"
tag="kwu$$"
users=()
groups=()
wine_users=()
cleanup() {
  local name
  for name in "${wine_users[@]}"; do
    as_user "$name" env WINEPREFIX="$work/wine-$name/prefix" wineserver -k >/dev/null 2>&1
    as_user "$name" env WINEPREFIX="$work/wine-$name/prefix" wineserver -w >/dev/null 2>&1
  done
  for name in "${users[@]}"; do userdel "$name" >/dev/null 2>&1; done
  for name in "${groups[@]}"; do groupdel "$name" >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT
# Every user may reach the folder, make files in it and run the tool.
chmod 1777 "$work"
under_wine=0
[[ "$tool" == *.exe ]] && under_wine=1
copy="$work/keyword-updater"
[ "$under_wine" -eq 1 ] && copy+=.exe
cp "$tool" "$copy"
chmod 755 "$copy"
tool="$copy"

add_group() { groupadd "$tag$1" && groups+=("$tag$1"); }
# add_user NAME PRIMARY-GROUP [OTHER-GROUP]
add_user() {
  useradd -M -N -s /usr/sbin/nologin -g "$tag$2" ${3:+-G "$tag$3"} "$tag$1" && users+=("$tag$1")
}
# The file's group (x), and p and q, the primary groups of the users who
# run the tool. a: owner of the files, in p and x; d: another user in x
# (primary group q, which a is not in); b: in x only; c: in p only; e:
# named in an access list; o: in none of them.
add_group x && add_group p && add_group q && add_group e && add_group o || exit 1
add_user a p x && add_user d q x && add_user b x && add_user c p && add_user e e &&
  add_user o o || exit 1

uid_of() { id -u "$tag$1"; }
as_user() {  # as_user NAME COMMAND...
  local name="$tag$1"
  shift
  setpriv --reuid="$name" --regid="$(id -g "$name")" --init-groups -- "$@"
}
reads() { as_user "$1" cat "$2" >/dev/null 2>&1; }

# wine_env NAME: sets wine_environment to NAME's Wine prefix, made on
# first use in a folder of theirs (Wine refuses a prefix another user owns).
wine_env() {
  local home="$work/wine-$1"
  wine_environment=("HOME=$home" "WINEPREFIX=$home/prefix" WINEARCH=win32 WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8)
  if [ ! -d "$home" ]; then
    mkdir "$home" && chown "$tag$1" "$home" && chmod 700 "$home" || return 1
    wine_users+=("$1")
    as_user "$1" env "${wine_environment[@]}" wineboot -i >"$home/boot.log" 2>&1 </dev/null
  fi
}
# run_tool NAME UMASK FILE: the tool as NAME, with -q -b on FILE.
run_tool() {
  local name="$1" mask="$2" file="$3"
  if [ "$under_wine" -eq 0 ]; then
    as_user "$name" bash -c "umask $mask && exec '$tool' -q -b '$file'"
    return
  fi
  wine_env "$name" || return 1
  as_user "$name" env "${wine_environment[@]}" bash -c \
    "umask $mask && exec timeout -k 5 120 wine '$tool' -q -b 'Z:${file//\//\\}'" </dev/null
}

# A folder whose default access list gives e everything: a file made in
# it takes that list, unless it is given its own.
defaults="$work/defaults"
mkdir "$defaults" && chmod 1777 "$defaults"
has_defaults=0
if command -v setfacl >/dev/null && setfacl -d -m "u:$(uid_of e):rwx" "$defaults" 2>/dev/null; then
  has_defaults=1
fi
# access_of FILE: its mode bits and its access list as the kernel keeps it.
access_of() {
  python3 -c 'import os, sys
try:
    acl = os.getxattr(sys.argv[1], "system.posix_acl_access").hex()
except OSError:
    acl = "none"
print(oct(os.stat(sys.argv[1]).st_mode & 0o7777), acl)' "$1"
}

old_time=978307200
# backup_row NAME RUNNER UMASK MODE ACCESS-LIST FOLDER: a file of a's in
# group x, in $work or (FOLDER "defaults") in the folder with a default list.
backup_row() {
  local name="$1" runner="$2" mask="$3" mode="$4" list="$5" folder="$work"
  [ "$6" = defaults ] && folder="$defaults"
  local file="$folder/$name.prefs" reader
  cp "$fixtures/merge/realistic.prefs" "$file"
  # No list of its own but what the row gives.
  [ "$6" != defaults ] || setfacl -b "$file"
  chown "$tag"a:"$tag"x "$file"
  chmod "$mode" "$file"
  if [ "$list" != - ]; then
    python3 "$repo_root/tests/support/posix_acl.py" "$file" "${list//%e/$(uid_of e)}"
  fi
  touch -d "@$old_time" "$file"
  run_tool "$runner" "$mask" "$file" >"$work/out" 2>"$work/err"
  local code=$?
  check "$name: exit 0 (got $code)" test "$code" -eq 0
  sed 's/^/    | /' "$work/err"
  check "$name: the copy holds the original bytes" cmp -s "$file.bak" "$fixtures/merge/realistic.prefs"
  check "$name: the copy keeps the original's time" test "$(stat -c %Y "$file.bak")" -eq "$old_time"
  for reader in a b c d e o; do
    if ! reads "$reader" "$file"; then
      check "$name: $reader, who cannot read the original, cannot read the copy" \
        bash -c "! setpriv --reuid=$tag$reader --regid=$(id -g "$tag$reader") --init-groups -- cat '$file.bak' >/dev/null 2>&1"
    fi
  done
  check "$name: the file's owner can read the copy" reads a "$file.bak"
  if [ "$runner" = a ] && [ "$under_wine" -eq 0 ]; then
    check "$name: the copy's access is the original's ($(access_of "$file.bak"))" \
      test "$(access_of "$file.bak")" = "$(access_of "$file")"
  fi
  check "$name: no other file is left beside it" \
    test "$(find "$folder" -maxdepth 1 -name "*$name.prefs*" | wc -l)" -eq 2
  check "$name: no temporary is left beside it" \
    test "$(find "$folder" -maxdepth 1 -name '.keyword-updater-*' | wc -l)" -eq 0
}

while IFS='~' read -r -a row; do
  [ "${#row[@]}" -gt 0 ] || continue
  if [ "$under_wine" -eq 1 ] && [ "${row[1]}" != a ]; then
    echo "not under Wine: ${row[0]} (a copy Wine makes is its maker's alone)"
    continue
  fi
  if [ "${row[5]}" = defaults ] && [ "$has_defaults" -eq 0 ]; then
    echo "SKIPPED: ${row[0]}: no setfacl, or no default access lists on this file system"
    continue
  fi
  backup_row "${row[@]}"
done <<ROWS
primary group differs~a~022~640~-~-
ACL with a closed group~a~022~640~u::rw-,g::---,u:%e:r--,m::r--,o::---~-
another user on a group-writable file~d~022~660~-~-
umask 077~a~077~644~-~-
umask 000~a~000~640~-~-
others may read, the group may not~a~022~604~-~-
ACL shutting out one user of a readable file~a~022~644~u::rw-,g::r--,u:%e:---,m::r--,o::r--~-
default list naming e, 600~a~022~600~-~defaults
default list naming e, 640~a~022~640~-~defaults
default list naming e, 660~a~022~660~-~defaults
default list naming e, 644~a~022~644~-~defaults
default list naming e, 664~a~022~664~-~defaults
default list naming e, 604~a~022~604~-~defaults
default list naming e, 606~a~022~606~-~defaults
default list naming e, 666~a~022~666~-~defaults
default list naming e, 660, run by another user~d~022~660~-~defaults
default list naming e, an ACL of its own~a~022~640~u::rw-,g::---,u:%e:---,m::r--,o::---~defaults
ROWS

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
