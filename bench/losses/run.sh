#!/usr/bin/env bash
# ## Losses and their warnings: `bash bench/losses/run.sh`
#
# Checks the WARNING lines in which xlconv says what a workbook will lose in the target format
# (`文档[…]保存为 xls 后会丢失：数据条条件格式（Sheet1，5 处）`) against what the outputs really
# lost. Every workbook of `tests/corpus` (recursively), of `../shared/corpus-wide` and of a
# folder of workbooks made by `synthetic.py` (the kinds no corpus workbook has) is copied
# into a temporary folder, one per corpus and source type, under a name of letters, digits,
# `.`, `_` and `-` (the seven `.XLS` names as `.xls`); xlconv converts each folder in one run
# (`printf '1\n<folder>\n\n'`, .xls to .xlsx; `2`, .xlsx to .xls), with a fresh `TMPDIR`, and
# its standard error is kept. A warning belongs to the workbook named inside `文档[…]`, and its
# kind is the text after `后会丢失：`, matched exactly against the table in
# `bench/losses/features.py`.
#
# Readers of the benchmark's own (not xlconv's code) count, per kind, the items each source
# has and those its output keeps: `biff.py` walks the .xls records (BOUNDSHEET kind and
# hidden state, WSBOOL of dialog sheets, CFHEADER/CF12, WINDOW2 and PANE, DV, NAME and
# EXTERNNAME, FORMULA, XF and FONT, FEAT11/FEAT12), `vba.py` decompresses the
# `_VBA_PROJECT_CUR` modules and counts their Sub/Function/Property procedures, `ooxml.py`
# reads the .xlsx members (workbook.xml sheets, states and chart sheet relationships, cfRule
# types with their x14 forms, sparklines, tableParts, frozen panes, styles.xml counts,
# validations, defined names, formulas). A kind the target format cannot hold is still read
# from the output (no xl/vbaProject.bin, no table records), so "lost" is measured. Each
# pair also goes through `../shared/tools/structure/structure.py` (run where it is), whose
# losses of sheet kinds, sheet visibility, conditional formats, frozen panes, pictures and
# charts are listed beside the warnings.
#
# Output: `bench/results/losses.md`: the wall time of each folder run (`time.monotonic()`
# around the xlconv process), then one table per direction, feature | workbooks that have
# it | warned | lost in the output | warned but kept | lost but not warned, what an item is
# and when it counts as kept, the workbooks behind every non-zero "warned but kept" and "lost
# but not warned", the workbooks without any listed feature that still got a WARNING (there
# should be none), warnings whose count of places differs from the readers', structure.py's
# losses, and the sources the readers cannot read (encrypted, damaged). `losses.json` holds
# every workbook's items, lost items and warnings, and the run times.
#
# Knobs (environment): `XLCONV_BIN` (default `build/xlconv`; the script does not build it),
# `WIDE_CORPUS` (`../shared/corpus-wide` beside the checkout), `LOSSES_CORPORA` (the folders
# to convert, in place of the two corpora), `LOSSES_STRUCTURE` (0 skips structure.py),
# `LOSSES_WORK` (a folder that keeps the copies, outputs and logs; by default a temporary
# folder, removed at the end).
#
# Runtime on the 2-core machine: 1 to 2.5 minutes (the four folder runs take 25 to 40 s). Not
# run in CI.
#
# Then the scan's own time: `scan_time.cpp`, built with g++ -O2 from the readers alone, scans
# every corpus workbook three times, and `scan_share.py` adds its total against the folder
# runs' wall time to both files.
#
# Needs: g++ and zlib1g-dev, LibreOffice (`libreoffice-calc`), Debian's `python3-olefile` (the readers here)
# and, for structure.py, `python3-xlrd` and `python3-openpyxl`; run with `/usr/bin/python3`.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
binary=${XLCONV_BIN:-$repo/build/xlconv}
# The workbooks the report makes itself, for the kinds no corpus workbook has.
synthetic=$(mktemp -d)
trap 'rm -rf "$synthetic"' EXIT
/usr/bin/python3 "$repo/bench/losses/synthetic.py" "$synthetic/synthetic"
corpora=${LOSSES_CORPORA:-"$repo/tests/corpus ${WIDE_CORPUS:-$repo/../shared/corpus-wide} $synthetic/synthetic"}
began=$(date +%s)
# shellcheck disable=SC2086 # the folders are one word each
/usr/bin/python3 "$repo/bench/losses/report.py" "$binary" "$repo/bench/results" $corpora
# The scan's own time per workbook, from a release build of the readers alone.
g++ -std=c++17 -O2 -I"$repo" -o "$synthetic/scan_time" "$repo/bench/losses/scan_time.cpp" \
  "$repo"/readers/losses.cpp "$repo"/readers/xls_losses.cpp "$repo"/readers/xlsx_losses.cpp \
  "$repo"/readers/formula_shape.cpp "$repo"/readers/xlsx_results.cpp "$repo"/readers/xml_scanner.cpp \
  "$repo"/readers/vba_project.cpp "$repo"/readers/zip_package.cpp "$repo"/readers/compound_file.cpp \
  "$repo"/readers/file_facts.cpp "$repo"/readers/text_table.cpp "$repo"/readers/cell_images.cpp -lz
find "$repo/tests/corpus" "${WIDE_CORPUS:-$repo/../shared/corpus-wide}" -type f \( -iname '*.xls' -o -iname '*.xlsx' \) \
  -print0 | sort -z | xargs -0 "$synthetic/scan_time" 3 >"$synthetic/scan-times.tsv"
/usr/bin/python3 "$repo/bench/losses/scan_share.py" "$repo/bench/results" "$synthetic/scan-times.tsv"
echo "bench/losses/run.sh: $(( $(date +%s) - began )) s, results in bench/results/losses.md" >&2
