#!/usr/bin/env bash
# Makes the Windows package a user downloads, xlconv-<version>-windows-x86.zip: the stripped
# 32-bit xlconv.exe, 使用说明.txt (the user's guide, docs/使用说明.md, as plain text),
# LICENSE.txt and, in licenses/, the licences of what the link put into the program (zlib,
# the MinGW-w64 runtime with winpthreads, GCC's runtime libraries). The texts are UTF-8
# with a byte order mark and CRLF line ends, which Notepad on every Windows reads.
# Usage: package-windows.sh [output folder]   (default: <repo>/dist)
# The program is built (Release, MinGW i686) in XLCONV_PACKAGE_BUILD, by default
# <repo>/build/package-win32; CMAKE_BUILD_PARALLEL_LEVEL bounds the build's jobs.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$repo/dist}
build=${XLCONV_PACKAGE_BUILD:-$repo/build/package-win32}
guide=$repo/docs/使用说明.md
python=/usr/bin/python3

fail() { echo "package-windows.sh: $*" >&2; exit 1; }

# The version's one place: CMakeLists.txt's project() line.
version=$(sed -n 's/^project(xlconv VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$repo/CMakeLists.txt")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  fail "no version of the form 1.2.3 in CMakeLists.txt's project(xlconv VERSION ...) line"
[ -s "$guide" ] || fail "$guide is missing or empty: the package's 使用说明.txt is made from it"

# Each licence the package carries: its file in licenses/, the Debian package whose
# copyright file it is, what it covers, and the packages whose files the link may take
# under it.
licence_names=(zlib mingw-w64 gcc-runtime)
declare -A licence_source=(
  [zlib]=libz-mingw-w64-dev
  [mingw-w64]=mingw-w64-i686-dev
  [gcc-runtime]=gcc-mingw-w64-base)
declare -A licence_covers=(
  [zlib]="zlib, which inflates an .xlsx's parts"
  [mingw-w64]="the MinGW-w64 runtime (the C run-time's start-up and library, winpthreads and the import libraries of Windows' DLLs)"
  [gcc-runtime]="GCC's runtime libraries (libstdc++ and libgcc), under the GCC Runtime Library Exception that the text below holds")
declare -A licence_of_package=(
  [libz-mingw-w64-dev]=zlib
  [mingw-w64-i686-dev]=mingw-w64
  [gcc-mingw-w64-i686-posix]=gcc-runtime
  [gcc-mingw-w64-i686-posix-runtime]=gcc-runtime
  [g++-mingw-w64-i686-posix]=gcc-runtime)
declare -A licence_file
for name in "${licence_names[@]}"; do
  package=${licence_source[$name]}
  licence_file[$name]=$(dpkg-query -L "$package" 2>/dev/null | grep -x "/usr/share/doc/$package/copyright" || true)
  [ -n "${licence_file[$name]}" ] ||
    fail "no copyright file of $package: apt-get install $package (scripts/install-deps.sh test)"
done

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$repo" -B "$build" "${generator[@]}" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target xlconv --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
i686-w64-mingw32-strip -o "$stage/xlconv.exe" "$build/xlconv.exe"

# What the link took code from outside the build: the archive members it included and the
# start-up objects it loaded, from its map (cmake/program-win32.cmake). Each such file must
# belong to a package whose licence the zip carries; a new library fails here until its
# licence is added above.
map=$build/xlconv.map
[ -s "$map" ] || fail "$map is missing: the link writes it (cmake/program-win32.cmake)"
mapfile -t linked < <(
  { grep -o '^/[^ (]*\.a(' "$map" | sed 's/($//'; sed -n 's/^LOAD \(\/.*\.o\)$/\1/p' "$map"; } |
    xargs -r realpath -e | grep -vF "$(realpath "$build")/" | sort -u)
[ ${#linked[@]} -gt 0 ] || fail "$map names no library: the link map has changed its form"
owners=$(dpkg-query -S "${linked[@]}" 2>&1) || fail "a file linked into xlconv.exe belongs to no package: $owners"
declare -A packages_of_licence
while IFS= read -r line; do
  for package in ${line%%: *}; do
    package=${package%,}
    package=${package%%:*}  # without its architecture
    name=${licence_of_package[$package]:-}
    [ -n "$name" ] ||
      fail "xlconv.exe links ${line#*: } of the package $package, whose licence the zip does not carry: add it to ${BASH_SOURCE[0]}"
    case " ${packages_of_licence[$name]:-} " in
      *" $package "*) ;;
      *) packages_of_licence[$name]="${packages_of_licence[$name]:-} $package" ;;
    esac
  done
done <<<"$owners"

licence_arguments=()
for name in "${licence_names[@]}"; do
  [ -n "${packages_of_licence[$name]:-}" ] || continue  # nothing of it linked in
  origin=
  for package in ${packages_of_licence[$name]}; do
    origin+="$package $(dpkg-query -W -f='${Version}' "$package"), "
  done
  licence_arguments+=("licenses/$name.txt" "${licence_file[$name]}"
                      "xlconv.exe holds ${licence_covers[$name]}, linked statically from the Debian packages ${origin%, }. The copyright file of ${licence_source[$name]} follows.")
done

mkdir -p "$out"
"$python" - "$out/xlconv-$version-windows-x86.zip" "$stage/xlconv.exe" "$guide" "$repo/LICENSE" \
  "${licence_arguments[@]}" <<'EOF'
import os
import re
import sys
import time
import zipfile

target, program, guide, licence = sys.argv[1:5]
licences = sys.argv[5:]

def windows_text(lines):
    """UTF-8 with a byte order mark and CRLF line ends: Notepad shows it right on every Windows."""
    return "\ufeff".encode() + "".join(line + "\r\n" for line in lines).encode()

def read_lines(path):
    with open(path, encoding="utf-8") as source:
        return [line.rstrip("\r\n") for line in source]

def guide_text(lines):
    """The guide's Markdown as plain text: headings without their marks, code blocks without
    their fences, everything else (tables too) as written."""
    fence = re.compile(r"^\s*(```|~~~)")
    heading = re.compile(r"^#{1,6}\s+(.*?)(\s+#+)?\s*$")
    text, in_code = [], False
    for line in lines:
        if fence.match(line):
            in_code = not in_code
            continue
        match = None if in_code else heading.match(line)
        text.append(match.group(1) if match else line)
    return text

now = time.localtime()[:6]
entries = [("xlconv.exe", open(program, "rb").read(), 0o755),
           ("使用说明.txt", windows_text(guide_text(read_lines(guide))), 0o644),
           ("LICENSE.txt", windows_text(read_lines(licence)), 0o644)]
for name, path, note in zip(licences[0::3], licences[1::3], licences[2::3]):
    entries.append((name, windows_text([note, ""] + read_lines(path)), 0o644))

partial = target + ".partial"
with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as package:
    for name, data, mode in entries:
        entry = zipfile.ZipInfo(name, now)
        entry.external_attr = mode << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        # A name that is not ASCII goes in as UTF-8 with the flag (bit 11) that tells Explorer
        # so: zipfile does both.
        package.writestr(entry, data)
os.replace(partial, target)
print(target)
EOF
