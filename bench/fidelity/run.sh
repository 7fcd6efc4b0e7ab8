#!/bin/sh
# Builds xlconv (release) into build-fidelity/ and writes the reports of bench/results/:
#   corpus  fidelity.md            tests/corpus, both ways, xlconv and soffice
#   wide    wide.md, wide.json     ../shared/corpus-wide, timed per workbook, values compared
#   heavy   heavy.md/.json/.png    workbooks made here at several sizes, timed, values compared
#   render  wide.md, heavy.md      written again from their JSON with today's causes.py (no run)
# Knobs: BENCH_PARTS ("corpus wide heavy"), BENCH_RUNS (3), BENCH_HEAVY_SIZES
# ("5000 20000 50000 100000"), WIDE_CORPUS, XLCONV_BIN (skips the build), XLCONV_COMMIT.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
here=$repo/bench/fidelity
results=$repo/bench/results
parts=${BENCH_PARTS:-corpus wide heavy}
case " $parts " in *" corpus "* | *" wide "* | *" heavy "*) runs=yes ;; *) runs= ;; esac
if [ -n "$runs" ] && [ -z "$XLCONV_BIN" ]; then
  cmake -S "$repo" -B "$repo/build-fidelity" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXLCONV_SANITIZE=OFF \
    -DXLCONV_TESTS=OFF >/dev/null
  ninja -C "$repo/build-fidelity" -j2 xlconv >/dev/null
  XLCONV_BIN=$repo/build-fidelity/xlconv
  changed=$(git -C "$repo" diff --quiet HEAD 2>/dev/null || echo " with uncommitted changes")
  XLCONV_COMMIT=${XLCONV_COMMIT:-$(git -C "$repo" log -1 --format=%h)$changed}
fi
export XLCONV_COMMIT="${XLCONV_COMMIT:-unknown (XLCONV_BIN=$XLCONV_BIN)}"
for package in python3-uno python3-matplotlib; do
  case " $parts " in *" heavy "*)
    dpkg -s "$package" >/dev/null 2>&1 || apt-get install -y "$package" >/dev/null ;;
  esac
done
began=$(date +%s)
for part in $parts; do
  case $part in
    corpus) /usr/bin/python3 "$here/report.py" "$XLCONV_BIN" "$repo/tests/corpus" "$results/fidelity.md" >/dev/null ;;
    wide) /usr/bin/python3 "$here/wide.py" "$XLCONV_BIN" "${WIDE_CORPUS:-$repo/../shared/corpus-wide}" "$results" ;;
    heavy) /usr/bin/python3 "$here/heavy.py" "$XLCONV_BIN" "$repo/build-fidelity/heavy" "$results" ;;
    render) /usr/bin/python3 "$here/render.py" "$results" ;;
    *) echo "unknown part: $part (corpus, wide, heavy, render)" >&2; exit 2 ;;
  esac
done
echo "bench/fidelity/run.sh: $parts in $(( ($(date +%s) - began) / 60 )) min" >&2
