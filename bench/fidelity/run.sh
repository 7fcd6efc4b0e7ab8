#!/bin/sh
# Builds xlconv (release) into build-fidelity/ and writes bench/results/fidelity.md.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$repo" -B "$repo/build-fidelity" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$repo/build-fidelity" xlconv >/dev/null
exec /usr/bin/python3 "$repo/bench/fidelity/report.py" "${XLCONV_BIN:-$repo/build-fidelity/xlconv}" \
  "$repo/tests/corpus" "$repo/bench/results/fidelity.md"
