#!/usr/bin/env bash
# Makes the packages a user installs, into one folder: the Debian package of the Linux
# program and the Windows program's package.
#   usage: package.sh [OUTPUT_FOLDER]   (default: $XLCONV_DIST, else dist/ in the checkout)
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(realpath -m "${1:-${XLCONV_DIST:-dist}}")
bash scripts/package-deb.sh "$dist"
if [ -f scripts/package-windows.sh ]; then
  bash scripts/package-windows.sh "$dist"
fi
