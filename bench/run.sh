#!/usr/bin/env bash
# Builds xlconv (release) into build-bench/ and benchmarks it against soffice --convert-to.
# Writes bench/results/$BENCH_NAME.{md,json,png}; see bench/README.md for the knobs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXLCONV_SANITIZE=OFF -DXLCONV_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target xlconv
exec /usr/bin/python3 bench/speed.py
