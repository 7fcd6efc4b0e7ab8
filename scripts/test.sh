#!/usr/bin/env bash
# Installs what is missing, builds xlconv and its tests under AddressSanitizer and
# UndefinedBehaviorSanitizer into build/, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DXLCONV_SANITIZE=ON -DXLCONV_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)"
cd build
status=0
ctest --output-on-failure -j 2 "$@" || status=$?
# Which build of the Windows program the Wine tests ran, and why (passing tests' output is
# otherwise kept in the log only).
grep -h "^Wine tests" Testing/Temporary/LastTest.log 2>/dev/null | tail -n 1 || true
exit "$status"
