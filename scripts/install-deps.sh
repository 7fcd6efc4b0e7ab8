#!/usr/bin/env bash
# Installs, with apt-get, whichever of the packages a mode needs are missing.
#   run:  compiler, CMake, zlib, the LibreOffice engine (with the parts of its window, which
#         it shows a document in to write an .xlsx's view settings into an .xls; without the
#         desktop packages it recommends) and its SDK, jemalloc (the engine's
#         allocator: the engine converts 15-20% faster with it than with the C library's),
#         and the fonts metric-compatible with Calibri and Cambria (Carlito, Caladea), which
#         the engine measures column widths and row heights with in their place
#   test: the above, plus GoogleTest, Python with the workbook readers, clang (fuzzing),
#         MinGW and Wine (the Windows program and its tests), pefile (the Windows
#         package's program read back), dpkg-dev (dpkg-shlibdeps: the Debian package's
#         library dependencies)
set -euo pipefail
mode=${1:?usage: install-deps.sh run|test}

# Installed first, without what they recommend (a desktop's media and PDF packages), but for
# the one the engine needs: the Liberation fonts, its default cell font in Arial's metrics.
lean=(libreoffice-calc fonts-liberation2)
packages=(g++ cmake make zlib1g-dev libreoffice-dev libjemalloc2
          fonts-crosextra-carlito fonts-crosextra-caladea)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev python3 python3-openpyxl python3-xlrd python3-olefile python3-pil python3-pefile dpkg-dev clang libclang-rt-14-dev
             g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 wine32:i386)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
missing_lean=()
for package in "${lean[@]}"; do
  installed "$package" || missing_lean+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing_lean[*]} ${missing[*]}; run this as root (or install them) first." >&2
  exit 1
fi
# On a fresh machine the automatic updates often hold the package manager's lock for minutes
# after boot: wait for them (saying so once) instead of failing on the lock.
package_manager_busy() {
  local comm
  for comm in /proc/[0-9]*/comm; do
    case "$(cat "$comm" 2>/dev/null)" in
      apt|apt-get|aptitude|dpkg|unattended-upgr*|packagekitd) return 0 ;;
    esac
  done
  return 1
}
lock_wait=1800  # seconds
if package_manager_busy; then
  echo "Waiting for another package install or update to finish (up to $((lock_wait / 60)) minutes)..." >&2
  for ((waited = 0; waited < lock_wait; waited += 2)); do
    package_manager_busy || break
    sleep 2
  done
fi
apt_options=(-q -o "DPkg::Lock::Timeout=$lock_wait")

needs_i386=no
for package in "${missing[@]}"; do
  case "$package" in *:i386) needs_i386=yes ;; esac
done
if [ "$needs_i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get "${apt_options[@]}" update
if [ ${#missing_lean[@]} -gt 0 ]; then
  apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing_lean[@]}"
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt-get "${apt_options[@]}" install -y "${missing[@]}"
fi
