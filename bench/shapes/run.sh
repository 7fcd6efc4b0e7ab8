#!/bin/sh
# Times the workbooks of tests/heavy_shapes.py, .xlsx to .xls, with xlconv after a change,
# xlconv before it and soffice's batch mode; writes bench/results/shapes.md and shapes.json.
# Knobs: XLCONV_BIN (after; default a release build into build-fidelity/, as
# bench/fidelity/run.sh makes it), XLCONV_BEFORE_BIN (before; left out when unset),
# XLCONV_COMMIT, XLCONV_BEFORE_COMMIT (what each was built from), BENCH_RUNS (3).
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "$XLCONV_BIN" ]; then
  cmake -S "$repo" -B "$repo/build-fidelity" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXLCONV_SANITIZE=OFF \
    -DXLCONV_TESTS=OFF >/dev/null
  ninja -C "$repo/build-fidelity" -j2 xlconv >/dev/null
  XLCONV_BIN=$repo/build-fidelity/xlconv
  changed=$(git -C "$repo" diff --quiet HEAD 2>/dev/null || echo " with uncommitted changes")
  XLCONV_COMMIT=${XLCONV_COMMIT:-$(git -C "$repo" log -1 --format=%h)$changed}
fi
export XLCONV_COMMIT="${XLCONV_COMMIT:-unknown (XLCONV_BIN=$XLCONV_BIN)}"
export XLCONV_BEFORE_COMMIT="${XLCONV_BEFORE_COMMIT:-unknown (XLCONV_BEFORE_BIN=$XLCONV_BEFORE_BIN)}"
exec /usr/bin/python3 "$repo/bench/shapes/report.py" "$repo/bench/results" "$XLCONV_BIN" "$XLCONV_BEFORE_BIN"
