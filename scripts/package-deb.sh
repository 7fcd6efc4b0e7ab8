#!/usr/bin/env bash
# Makes the Debian package of the Linux program, xlconv_<version>_amd64.deb, from a Release
# build of its own.
#   usage: package-deb.sh [OUTPUT_FOLDER]   (default: $XLCONV_DIST, else dist/ in the checkout)
#   XLCONV_DEB_BUILD: the build folder (default build/package-deb in the checkout)
set -euo pipefail
umask 022  # the package's folders 0755, its files 0644
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath -m "${1:-${XLCONV_DIST:-$root/dist}}")
build=$(realpath -m "${XLCONV_DEB_BUILD:-$root/build/package-deb}")
guide=$root/docs/使用说明.md

if [ ! -f "$guide" ]; then
  echo "package-deb.sh: the user's guide docs/使用说明.md does not exist yet; the package installs it and makes the Chinese manual page from it." >&2
  exit 1
fi
for tool in dpkg-deb dpkg-shlibdeps python3 strip gzip; do
  command -v "$tool" >/dev/null || { echo "package-deb.sh: $tool is missing (dpkg-dev, python3, binutils, gzip)" >&2; exit 1; }
done
version=$(sed -n 's/^project(xlconv VERSION \([^ )]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package-deb.sh: no version in CMakeLists.txt's project()" >&2; exit 1; }
# The last commit's time, so that the same commit makes the same dates.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
maintainer="the xlconv authors <maintainers@users.noreply.c-seed-68e74ddc.example>"

# CMake's own run path would add the SDK's library folder, which users do not have; the
# program's link options keep LibreOffice's. Fortified and linked with bindnow, as Debian's
# hardening asks.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DXLCONV_SANITIZE=OFF -DXLCONV_TESTS=OFF \
  -DCMAKE_SKIP_BUILD_RPATH=ON -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target xlconv

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
chmod 0755 "$stage"  # the package's root folder
doc=$stage/usr/share/doc/xlconv
install -d -m 0755 "$stage/DEBIAN" "$stage/usr/bin" "$doc" "$stage/usr/share/man/man1" "$stage/usr/share/man/zh_CN/man1" \
  "$stage/usr/share/lintian/overrides"
# As Debian's dh_strip strips a program.
strip --remove-section=.comment --remove-section=.note -o "$stage/usr/bin/xlconv" "$build/xlconv"
chmod 0755 "$stage/usr/bin/xlconv"
install -m 0644 "$guide" "$doc/使用说明.md"
install -m 0644 "$root/README.md" "$doc/README.md"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: xlconv"
  echo
  echo "Files: *"
  echo "Copyright: 2026 the xlconv authors"
  echo "License: Expat"
  echo "Comment: the MIT licence of LICENSE, which Debian names Expat"
  echo
  echo "License: Expat"
  sed -n '/^Permission/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
{
  echo "xlconv ($version) stable; urgency=medium"
  echo
  echo "  * xlconv $version."
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "@$epoch")"
} | gzip -9n >"$doc/changelog.gz"  # a native package's name for it
date=$(date -u -d "@$epoch" +%Y-%m-%d)
python3 "$root/scripts/guide-to-man.py" "$guide" "$version" "$date" | gzip -9n >"$stage/usr/share/man/zh_CN/man1/xlconv.1.gz"
sed "s/@VERSION@/$version/; s/@DATE@/$date/" "$root/docs/xlconv.1.in" | gzip -9n >"$stage/usr/share/man/man1/xlconv.1.gz"
# LibreOffice's URE libraries lie in its own folder only, which the program's run path names
# (Debian's libreoffice-calc overrides the same tag).
echo "xlconv: custom-library-search-path RUNPATH /usr/lib/libreoffice/program [usr/bin/xlconv]" \
  >"$stage/usr/share/lintian/overrides/xlconv"
find "$stage" -type f ! -path "$stage/usr/bin/*" -exec chmod 0644 {} +

# The libraries the program links (the C and C++ runtimes, zlib, LibreOffice's URE), with
# the versions their packages' symbols files name; dpkg-shlibdeps reads a debian/control.
mkdir "$stage/shlibs" "$stage/shlibs/debian"
printf 'Source: xlconv\n\nPackage: xlconv\nArchitecture: amd64\n' >"$stage/shlibs/debian/control"
shlibs=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "$stage/usr/bin/xlconv" | sed -n 's/^shlibs:Depends=//p')
rm -r "$stage/shlibs"
[ -n "$shlibs" ] || { echo "package-deb.sh: dpkg-shlibdeps named no libraries" >&2; exit 1; }

# The engine without what it recommends would do (install-deps.sh installs it so), but a
# package cannot ask for that: apt brings the engine's recommends too unless told not to.
cat >"$stage/DEBIAN/control" <<EOF
Package: xlconv
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -s -k --apparent-size "$stage/usr" | cut -f1)
Depends: libreoffice-calc, fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, $shlibs
Recommends: libjemalloc2
Section: utils
Priority: optional
Description: converts Excel workbooks between .xls and .xlsx
 xlconv converts Excel workbooks between the Excel 97-2003 format (.xls) and
 the Office Open XML format (.xlsx) through a private, hidden LibreOffice
 Calc. Pick the target from a two-line menu, type the path of a workbook or
 of a folder, and xlconv converts that file, or every .xls/.xlsx inside the
 folder, writing each result beside its source. Its menu and log are in
 Chinese.
EOF
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k 2) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$dist"
deb=$dist/xlconv_${version}_amd64.deb
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "$deb"
