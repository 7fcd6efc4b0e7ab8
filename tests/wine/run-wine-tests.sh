#!/usr/bin/env bash
# Builds the Windows program (32-bit) and the stand-in Excel (64-bit local server), makes a
# private, headless Wine prefix inside the work directory and runs the Windows tests there.
# Usage: run-wine-tests.sh [--force-64] [work directory]   (default: <repo>/build/wine)
#
# The tests run the 32-bit xlconv.exe, the program we ship, wherever this machine runs
# 32-bit programs. Some kernels run no 32-bit x86 code at all; there (or with --force-64,
# or XLCONV_WINE_FORCE_64=1 in the environment) they run a 64-bit test build of the same
# sources under 64-bit Wine instead. The 32-bit program is built and checked either way.
# WINE_TEST_FILTER names the tests to run (unittest names), for work on one of them.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
force_64=${XLCONV_WINE_FORCE_64:-0}
work=
for argument in "$@"; do
  case "$argument" in
    --force-64) force_64=1 ;;
    *) work=$argument ;;
  esac
done
work=${work:-$repo/build/wine}
mkdir -p "$work"
work=$(cd "$work" && pwd)

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
build_program() {  # build directory, toolchain file
  cmake -S "$repo" -B "$1" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$2" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$1"
}
build_program "$work/win32" "$repo/cmake/mingw-i686.cmake"

# The stand-in must be 64-bit: Wine never reached a 32-bit local server.
mkdir -p "$work/stand-in"
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
  -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 \
  -I"$repo" -I"$here/stand-in" -municode -mwindows -static \
  -o "$work/stand-in/stand-in-excel.exe" \
  "$here"/stand-in/*.cpp "$repo/platform/text-win32.cpp" "$repo/engine/target_formats.cpp" \
  "$repo"/readers/{calculation_mode,cell_images,file_facts,text_table,compound_file,losses,xls_losses,xlsx_losses,formula_shape,xlsx_results}.cpp \
  "$repo"/readers/{xml_scanner,vba_project,zip_package,stored_results,cached_results}.cpp -lz -lole32 -loleaut32 -luuid

# Probes: the smallest console program of each width, run by Wine below.
printf 'int main(void) { return 0; }\n' >"$work/probe.c"
i686-w64-mingw32-gcc-posix -o "$work/probe32.exe" "$work/probe.c"
x86_64-w64-mingw32-gcc-posix -o "$work/probe64.exe" "$work/probe.c"

# 64-bit Wine by its own loader: Debian's wine, wineboot and the like start the 32-bit one.
wine64=/usr/lib/wine/wine64
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No Mono or Gecko install dialogs, and no menu entries written into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY              # headless
stop_wine() { timeout 60 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
trap 'exit 130' INT TERM

# A fresh prefix each time, so no registration or file of an earlier run is left. Made as
# Debian's wine makes it; where that cannot even start (no 32-bit code runs here), by 64-bit
# Wine, which makes the same 64-bit prefix.
stop_wine
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
if ! timeout 300 wineboot -i >"$work/wineboot.log" 2>&1; then
  stop_wine
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 300 "$wine64" wineboot -i >>"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
fi
# Without a display, windows (and so the stand-in's Hwnd) exist only with the null driver.
timeout 60 "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# Let the set-up session end fully: COM activation hung in the services it leaves behind.
timeout 120 wineserver -w

# Which build can run here: ask Wine to run each width of program, not the kernel's settings.
probe() {  # loader, program; its failure text, if any, on standard output
  local output
  if output=$(timeout 120 "$1" "$2" </dev/null 2>&1); then return 0; fi
  printf '%s' "$output" | tr '\n' ' ' | cut -c1-200
  return 1
}
if [ "$force_64" = 1 ]; then
  why="forced by --force-64 or XLCONV_WINE_FORCE_64=1"
  runs_32=no
elif failure=$(probe wine "$work/probe32.exe"); then
  runs_32=yes
else
  why="this machine runs no 32-bit program: ${failure:-the 32-bit probe failed}"
  runs_32=no
fi
if [ "$runs_32" = yes ]; then
  export WINE_LOADER=wine
  export XLCONV_EXE="$work/win32/xlconv.exe"
  echo "Wine tests: the 32-bit xlconv.exe (the shipped program) under wine, against the 64-bit stand-in"
else
  if ! failure=$(probe "$wine64" "$work/probe64.exe"); then
    echo "Wine tests cannot run: neither 32-bit nor 64-bit Wine runs a program here ($failure)" >&2
    exit 1
  fi
  build_program "$work/win64" "$repo/cmake/mingw-x86_64.cmake"
  # Programs Wine starts on the tests' behalf (the stand-in server) take the same loader.
  export WINELOADER="$wine64"
  export WINE_LOADER="$wine64"
  export XLCONV_EXE="$work/win64/xlconv.exe"
  echo "Wine tests: the 64-bit test build of xlconv.exe under wine64, against the 64-bit stand-in ($why)"
fi

timeout 60 wineserver -p  # one session for all the tests' wine calls, until stop_wine
# Start the session's services here: they keep the standard streams they were started with.
timeout 120 "$WINE_LOADER" cmd /c exit </dev/null >/dev/null 2>&1

export SHIPPED_EXE="$work/win32/xlconv.exe"
export STAND_IN_EXE="$work/stand-in/stand-in-excel.exe"
export WINE_TEST_TMP="$work/tmp"
rm -rf "$WINE_TEST_TMP"
mkdir -p "$WINE_TEST_TMP"
cd "$here"
/usr/bin/python3 -B -m unittest -v ${WINE_TEST_FILTER:-test_windows_program}
