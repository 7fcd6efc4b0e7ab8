#!/usr/bin/env bash
# Installs what is missing, builds xlconv (release) into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DXLCONV_SANITIZE=OFF -DXLCONV_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target xlconv
exec build/xlconv
