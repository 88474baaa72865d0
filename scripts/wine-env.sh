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
# broke off) may be removed and made again; a folder without the marker is
# used only when it is empty, and refused otherwise.
kwu_wine_prepare() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kwu-ready" ]; then
      if [ -f "$WINEPREFIX/.kwu-made" ]; then
        rm -rf "$WINEPREFIX"
      elif [ -e "$WINEPREFIX" ] && { [ ! -d "$WINEPREFIX" ] || [ -n "$(ls -A "$WINEPREFIX")" ]; }; then
        echo "wine-env.sh: $WINEPREFIX exists and was not made by these scripts;" \
          "refusing to touch it (point KWU_WINEPREFIX at a new or empty folder)" >&2
        exit 1
      fi
      mkdir -p "$WINEPREFIX"
      touch "$WINEPREFIX/.kwu-made"
      wineboot -i >"$WINEPREFIX.boot.log" 2>&1 </dev/null
      local reg="$WINEPREFIX.settings.reg"
      # No window manager under Xvfb: let Wine draw its own frames, so hiding a
      # window does not wait for one. A crash ends the program at once instead
      # of opening the debugger's dialog.
      cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[-HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
REG
      wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >>"$WINEPREFIX.boot.log" 2>&1 </dev/null
      wineserver -w
      touch "$WINEPREFIX/.kwu-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Keeps one wineserver alive for the prefix so later wine calls start fast.
kwu_wine_server_start() { wineserver -p >/dev/null 2>&1 </dev/null; }
kwu_wine_server_stop() { wineserver -k >/dev/null 2>&1 </dev/null || true; }

# The Windows form of a Unix path (drive Z: is the Unix root).
kwu_winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
