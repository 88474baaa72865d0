#!/usr/bin/env bash
# Installs, with apt-get, what this Debian 12 machine lacks for a purpose:
#   scripts/install-deps.sh              every build and test (scripts/test.sh)
#   scripts/install-deps.sh run-native   building and running the command-line tool
#   scripts/install-deps.sh run-windows  building the Windows program and running it under Wine
#   scripts/install-deps.sh screenshots  that, and taking its pictures (scripts/take-screenshots.sh)
# (scripts/run.sh and scripts/take-screenshots.sh ask for the one they
# need). Does nothing when everything is there.
set -euo pipefail

# The compiler, the build tools and git, which names the build.
run_native=(cmake ninja-build g++ git)
run_windows=("${run_native[@]}" g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386)
case "${1:-all}" in
  run-native) packages=("${run_native[@]}") ;;
  run-windows) packages=("${run_windows[@]}") ;;
  # Wine's own fonts for the pictures: its title bar buttons are Marlett
  # glyphs, which without them show as letters ("r" for the close button).
  screenshots) packages=("${run_windows[@]}" xvfb x11-apps imagemagick fonts-wine) ;;
  all)
    packages=(
      "${run_windows[@]}" clang libclang-rt-14-dev googletest xvfb
      libbenchmark-dev libinih-dev libsimpleini-dev
      util-linux file time python3
      zip unzip icoutils devscripts man-db groff-base mandoc dpkg-dev bash-completion
      btrfs-progs e2fsprogs bindfs
    )
    ;;
  *)
    echo "usage: scripts/install-deps.sh [run-native | run-windows | screenshots]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
run_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
# Wine's 32-bit half comes from the i386 architecture.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  run_root dpkg --add-architecture i386
fi
run_root apt-get update -q
run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
