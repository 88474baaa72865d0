# Sourced by the scripts that run Windows programs under Wine. Sets up a
# private, quiet 32-bit Wine prefix (once) and exports what Wine needs.
#   KWU_WINEPREFIX  where the prefix lives (default: build/wine-prefix)

kwu_repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${KWU_WINEPREFIX:-$kwu_repo_root/build/wine-prefix}"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono/Gecko installer prompt may ever wait for an answer, and no menu
# entries are made on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Creates the prefix when it does not exist yet; safe to call from parallel
# test processes. A folder these scripts did not make is never deleted:
# KWU_WINEPREFIX may point at someone's own prefix. Ours carry the marker
# .kwu-made from the moment they exist, so a half-made one (a boot that
# broke off) may be emptied and made again; a folder without the marker is
# used only when it is empty, and refused otherwise. Nothing is created
# before the folder is accepted, and everything these scripts keep (the
# lock, the boot log, the settings file) lives inside it: names beside the
# prefix belong to someone else. No link is followed: a link in the
# prefix's place is refused, and the files inside are made fresh.
kwu_wine_refuse() {
  echo "wine-env.sh: $WINEPREFIX $1; refusing to touch it" \
    "(point KWU_WINEPREFIX at a new or empty folder)" >&2
  return 1
}

# Whether the folder may become (or already is) ours: absent, empty, or
# marked. Answered again under the lock.
kwu_wine_acceptable() {
  if [ -L "$WINEPREFIX" ]; then
    kwu_wine_refuse "is a symbolic link"
  elif [ ! -e "$WINEPREFIX" ]; then
    return 0
  elif [ -f "$WINEPREFIX/.kwu-made" ] && [ ! -L "$WINEPREFIX/.kwu-made" ]; then
    return 0
  elif [ ! -d "$WINEPREFIX" ]; then
    kwu_wine_refuse "exists and is not a folder"
  elif [ -n "$(ls -A "$WINEPREFIX")" ] && [ ! -f "$WINEPREFIX/.kwu-made" ]; then
    # The marker is asked for again after the listing: another process of
    # ours may have made the folder and its marker in between (the marker
    # is the first thing it puts there), which made it ours, not theirs.
    kwu_wine_refuse "exists and was not made by these scripts"
  fi
}

kwu_wine_prepare() {
  kwu_wine_acceptable || return 1
  mkdir -p "$(dirname "$WINEPREFIX")"
  mkdir "$WINEPREFIX" 2>/dev/null || true
  # Another process may have put something there in between.
  if [ -L "$WINEPREFIX" ] || [ ! -d "$WINEPREFIX" ]; then
    kwu_wine_refuse "is not a folder of ours"
    return 1
  fi
  (
    # The lock is taken on the folder itself (flock works on a folder's
    # descriptor), so it needs no file of its own.
    exec 9<"$WINEPREFIX" || exit 1
    flock 9
    if [ -f "$WINEPREFIX/.kwu-ready" ] && [ ! -L "$WINEPREFIX/.kwu-ready" ]; then
      exit 0
    fi
    kwu_wine_acceptable || exit 1
    if [ -e "$WINEPREFIX/.kwu-made" ]; then
      # Half made by us: empty it, keeping the folder the lock is on.
      find "$WINEPREFIX" -mindepth 1 -maxdepth 1 -exec rm -rf {} + || exit 1
    fi
    set -o noclobber
    : >"$WINEPREFIX/.kwu-made" || exit 1
    local log="$WINEPREFIX/.kwu-boot.log"
    local reg="$WINEPREFIX/.kwu-settings.reg"
    wineboot -i >"$log" 2>&1 </dev/null
    # No window manager under Xvfb: let Wine draw its own frames, so hiding a
    # window does not wait for one. A crash ends the program at once instead
    # of opening the debugger's dialog.
    rm -f "$reg"
    cat >"$reg" <<'REG' || exit 1
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[-HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
REG
    wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >>"$log" 2>&1 </dev/null
    wineserver -w
    : >"$WINEPREFIX/.kwu-ready" || exit 1
  )
}

# Starts one wineserver for the prefix and warms it, so that later wine
# calls start in a fraction of a second. The first Wine program after a
# fresh server starts Wine's services (services.exe, winedevice, plugplay,
# explorer), and they keep open every descriptor of the program that
# started them for as long as the server lives: a test that reads a
# program's output to its end would wait on them until its timeout. So the
# server is started here and its services with it, by wineboot and a
# program that does nothing, with their standard handles on a log file in
# the prefix; under the prefix's lock, so that no wine call of a parallel
# test becomes that first program (flock -o keeps the lock out of the
# services). A server that is already running is left as it is. It stays
# 300 s after its last program, so that a run broken off leaves nothing for
# long; kwu_wine_server_stop ends it at once.
kwu_wine_server_start() {
  flock -o "$WINEPREFIX" bash -c '
    wineserver -p300 >/dev/null 2>&1 </dev/null || exit 0
    wineboot >>"$1" 2>&1 </dev/null && wine cmd /c exit >>"$1" 2>&1 </dev/null
  ' kwu-wine-warm "$WINEPREFIX/.kwu-server.log"
}
kwu_wine_server_stop() { wineserver -k >/dev/null 2>&1 </dev/null || true; }

# The Windows form of a Unix path (drive Z: is the Unix root).
kwu_winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
