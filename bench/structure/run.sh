#!/usr/bin/env bash
# ## Structure and formatting kept: `bash bench/structure/run.sh`
#
# Which structure and formatting of each workbook survive the conversion, for xlconv and for
# LibreOffice's own batch mode. Every workbook of `tests/corpus` (recursively) and of
# `../shared/corpus-wide` (read-only) is copied into a temporary folder, one folder per
# corpus and source extension (`src/<corpus>-xls/`, `src/<corpus>-xlsx/`), under a name made
# of its corpus path (folders joined by `-`, other characters than letters, digits, `.`, `_`
# and `-` as `_`, the extension in lower case, so that the seven `.XLS` names are selected
# by a folder run). Then, per corpus and direction:
#
# - A, xlconv: a folder run on copies in `xlconv/<corpus>-<ext>/` (`printf '1\n<folder>\n\n'
#   | xlconv`, `2` for .xlsx sources; a fresh `TMPDIR`, so a fresh engine profile); the
#   copies are removed afterwards, so that the folder holds the outputs alone;
# - B, soffice: one `soffice --headless --convert-to xlsx|xls --outdir soffice/<corpus>-<ext>
#   FILES...` with a fresh `-env:UserInstallation`.
#
# `../shared/tools/structure/structure.py --table src xlconv soffice --tsv FILE` (run where
# it is) compares every source with both outputs: per feature (sheets, names, merges, sizes,
# panes, filters, print ranges, cell formats, notes, links, validations, conditional formats,
# drawings; its README says what an item is and when it is kept), the items the source has
# and how many each output keeps. Cell values are not compared (see the fidelity benchmark).
#
# Output: `bench/results/structure.md`: structure.py's tables (all workbooks, then per
# direction: feature | workbooks with it | items | kept in A (xlconv) | kept in B (soffice) |
# workbooks where xlconv keeps fewer than soffice | the reverse), every workbook and feature
# where xlconv keeps fewer items than soffice with both first differences, the sources only
# one tool converted (with xlconv's ERROR line), and per feature every workbook whose xlconv
# output keeps fewer items than its source, with structure.py's first difference, what
# soffice kept, xlconv's loss warnings for it, and a cause where one is known
# (`bench/structure/causes.py`: by the text of the first difference, or for a workbook that
# was looked at; "cause not yet known" otherwise). `bench/results/structure.tsv`:
# structure.py's row per workbook and feature, the corpus path first.
#
# Knobs (environment): `XLCONV_BIN` (default `build/xlconv`; not built by the script),
# `WIDE_CORPUS` (`../shared/corpus-wide`), `STRUCTURE_WORK` (a new folder to keep the copies,
# outputs and logs in; default a temporary one, removed at the end).
#
# About 2 minutes on the 2-core machine of the results (the conversions; structure.py takes
# about 15 s). Not run in CI. Needs LibreOffice (`libreoffice-calc`) and Debian's
# `python3-xlrd`, `python3-openpyxl` and `python3-olefile`, run with `/usr/bin/python3`.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
here=$repo/bench/structure
results=$repo/bench/results
binary=${XLCONV_BIN:-$repo/build/xlconv}
wide=${WIDE_CORPUS:-$repo/../shared/corpus-wide}
structure=$repo/../shared/tools/structure/structure.py
[ -x "$binary" ] || { echo "no xlconv binary at $binary (XLCONV_BIN)" >&2; exit 2; }
[ -f "$structure" ] || { echo "no structure.py at $structure" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
wide=$(cd "$wide" && pwd)
structure=$(cd "$(dirname "$structure")" && pwd)/structure.py

if [ -n "$STRUCTURE_WORK" ]; then
  mkdir "$STRUCTURE_WORK" || { echo "STRUCTURE_WORK must name a folder that does not exist yet" >&2; exit 2; }
  work=$(cd "$STRUCTURE_WORK" && pwd)
else
  work=$(mktemp -d /tmp/structure-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

began=$(date +%s)
/usr/bin/python3 "$here/convert.py" "$binary" "$work" "$repo/tests/corpus" "$wide"
echo "structure: structure.py --table" >&2
(cd "$(dirname "$structure")" &&
  /usr/bin/python3 "$structure" --table "$work/src" "$work/xlconv" "$work/soffice" --tsv "$work/structure.tsv" \
    >"$work/table.md" 2>"$work/logs/structure.txt")
/usr/bin/python3 "$here/report.py" "$work" "$binary" "$(git -C "$repo" rev-parse --short HEAD)" "$results" \
  "$repo/tests/corpus" "$wide"
echo "bench/structure/run.sh: $results/structure.md in $(( $(date +%s) - began )) s" >&2
