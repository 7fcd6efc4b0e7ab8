#!/usr/bin/env bash
# Installs the Debian package on a bare Debian 12 (debootstrap's minbase in a chroot) with
# apt-get, as a user would on a fresh machine, and converts a folder there; prints what
# xlconv printed and how long the install took. Takes several minutes and the network; run
# as root. Not one of the tests.
#   usage: check-deb-fresh-root.sh [DEB]   (default: dist/xlconv_<version>_amd64.deb, made
#                                           by package-deb.sh when missing)
#   XLCONV_KEEP_ROOT=yes keeps the root (its folder is printed) for a look afterwards.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check-deb-fresh-root.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run it as root (debootstrap, mount and chroot need it)"
command -v debootstrap >/dev/null || fail "debootstrap is missing: apt-get install debootstrap"
version=$(sed -n 's/^project(xlconv VERSION \([^ )]*\).*/\1/p' "$repo/CMakeLists.txt")
deb=${1:-$repo/dist/xlconv_${version}_amd64.deb}
if [ $# -eq 0 ] && [ ! -f "$deb" ]; then
  bash "$repo/scripts/package-deb.sh" "$repo/dist" >/dev/null
fi
[ -f "$deb" ] || fail "no package at $deb"
deb=$(realpath "$deb")
# The mirror this machine installs from.
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' "$sources" 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

target=$(mktemp -d /var/tmp/xlconv-fresh-root.XXXXXX)
cleanup() {
  local mount
  for mount in sys dev proc; do
    if mountpoint -q "$target/$mount"; then umount -R "$target/$mount" || umount -R -l "$target/$mount"; fi
  done
  if [ "${XLCONV_KEEP_ROOT:-}" = yes ]; then
    echo "the root is kept at $target"
  else
    rm -rf --one-file-system "$target"
  fi
}
trap cleanup EXIT

started=$(date +%s)
echo "debootstrap --variant=minbase bookworm from $mirror ..."
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.debootstrap.log" 2>&1 ||
  { tail -n 20 "$target.debootstrap.log"; fail "debootstrap failed"; }
rm -f "$target.debootstrap.log"
echo "bare root made in $(($(date +%s) - started)) s ($(du -sm --one-file-system "$target" | cut -f1) MB)"

# The same suites as this machine (a fresh install has its security and point updates).
if [ -f "$sources" ]; then
  rm -f "$target/etc/apt/sources.list"
  cp "$sources" "$target/etc/apt/sources.list.d/debian.sources"
fi
cp /etc/resolv.conf "$target/etc/resolv.conf"
# No services start inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod 0755 "$target/usr/sbin/policy-rc.d"
mount -t proc proc "$target/proc"
for mount in dev sys; do
  mount --rbind "/$mount" "$target/$mount"
  mount --make-rslave "$target/$mount"  # unmounting it never reaches this machine's mounts
done
cp "$deb" "$target/root/"
in_root() { chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

name=$(basename "$deb")
t0=$(date +%s)
in_root apt-get -q update >"$target/root/update.log" 2>&1 || { cat "$target/root/update.log"; fail "apt-get update failed"; }
t1=$(date +%s)
lean=$(in_root sh -c "cd /root && apt-get install -s --no-install-recommends ./$name" | grep -c '^Inst ' || true)
in_root sh -c "cd /root && apt-get install -y ./$name" >"$target/root/install.log" 2>&1 ||
  { tail -n 30 "$target/root/install.log"; fail "apt-get install failed"; }
t2=$(date +%s)
installed=$(grep -c '^Setting up ' "$target/root/install.log" || true)
grep -E '^(Need to get|After this operation)' "$target/root/install.log" || true
echo "apt-get update: $((t1 - t0)) s; apt-get install -y ./$name: $((t2 - t1)) s, $installed packages set up" \
     "(without recommends it would install $lean)"

mkdir "$target/root/workbooks"
cp "$repo/tests/corpus/calamine/date.xls" "$repo/tests/corpus/calamine/merge_cells.xlsx" "$target/root/workbooks/"
echo "printf '1\\n/root/workbooks\\n\\n' | xlconv"
output=$(in_root sh -c "cd /root && printf '1\\n/root/workbooks\\n\\n' | xlconv" 2>&1) || true
echo "$output"
echo "/root/workbooks now holds: $(ls "$target/root/workbooks" | tr '\n' ' ')"
case "$output" in
  *转换完成*) echo "fresh root: installed and converted" ;;
  *) fail "no conversion in the fresh root" ;;
esac
