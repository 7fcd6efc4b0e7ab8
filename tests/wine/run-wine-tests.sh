#!/usr/bin/env bash
# Builds the Windows program (32-bit) and the stand-in Excel (64-bit local server), makes a
# private, headless Wine prefix inside the work directory and runs the Windows tests there.
# Usage: run-wine-tests.sh [work directory]   (default: <repo>/build/wine)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=${1:-$repo/build/wine}
mkdir -p "$work"
work=$(cd "$work" && pwd)

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$repo" -B "$work/win32" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$work/win32"

# The stand-in must be 64-bit: Wine never reached a 32-bit local server.
mkdir -p "$work/stand-in"
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
  -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 \
  -I"$repo" -I"$here/stand-in" -municode -mwindows -static \
  -o "$work/stand-in/stand-in-excel.exe" \
  "$here"/stand-in/*.cpp "$repo/platform/text-win32.cpp" -lole32 -loleaut32 -luuid

export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No Mono or Gecko install dialogs, and no menu entries written into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY              # headless
stop_wine() { timeout 60 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
trap 'exit 130' INT TERM

# A fresh prefix each time, so no registration or file of an earlier run is left.
stop_wine
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
# Let the set-up session end fully: COM activation hung in the services it leaves behind.
timeout 120 wineserver -w
timeout 60 wineserver -p  # one session for all the tests' wine calls, until stop_wine
# Start the session's services here: they keep the standard streams they were started with.
timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1

export XLCONV_EXE="$work/win32/xlconv.exe"
export STAND_IN_EXE="$work/stand-in/stand-in-excel.exe"
export WINE_TEST_TMP="$work/tmp"
rm -rf "$WINE_TEST_TMP"
mkdir -p "$WINE_TEST_TMP"
cd "$here"
/usr/bin/python3 -B -m unittest -v test_windows_program
