#!/usr/bin/env bash
# The check before an engine opens a file (readers/file_integrity.cpp), its own time: every
# workbook of tests/corpus and of the wide corpus, and packages of 60,000 and 100,000 small
# extra parts (the second in ZIP64 form), each checked 5 times, the median kept. With an
# older checkout as $1, the same from its sources beside these.
# Output: bench/results/integrity-check.md.
# Needs: g++, zlib1g-dev, /usr/bin/python3.
set -e
repo=$(cd "$(dirname "$0")/../.." && pwd)
old=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build() {  # checkout, binary
  g++ -std=c++17 -O2 -I"$1" -o "$2" "$repo/bench/integrity/check_time.cpp" "$1"/readers/file_integrity.cpp \
    "$1"/readers/zip_package.cpp "$1"/readers/compound_file.cpp "$1"/readers/xlsx_results.cpp \
    "$1"/readers/xml_scanner.cpp -lz
}
/usr/bin/python3 - "$work" "$repo" <<'PY'
import sys, zipfile
work, repo = sys.argv[1], sys.argv[2]
sys.path.insert(0, repo + "/tests")
import fixtures
import io
whole = fixtures.package_of_strings()
for count in (60000, 100000):
    with zipfile.ZipFile(io.BytesIO(whole)) as source, \
            zipfile.ZipFile("%s/parts-%d.xlsx" % (work, count), "w", zipfile.ZIP_DEFLATED) as package:
        for info in source.infolist():
            package.writestr(info.filename, source.read(info))
        for i in range(count):
            package.writestr("customXml/item%06d.xml" % i, "<a>%d</a>" % i)
PY
find "$repo/tests/corpus" "${WIDE_CORPUS:-$repo/../shared/corpus-wide}" -type f \( -iname '*.xls' -o -iname '*.xlsx' \) \
  | sort > "$work/files"
echo "$work/parts-60000.xlsx" >> "$work/files"
echo "$work/parts-100000.xlsx" >> "$work/files"
build "$repo" "$work/new"
xargs "$work/new" 5 < "$work/files" > "$work/new.tsv"
if [ -n "$old" ]; then
  build "$old" "$work/old"
  xargs "$work/old" 5 < "$work/files" > "$work/old.tsv"
fi
/usr/bin/python3 - "$work" "$repo/bench/results/integrity-check.md" "$old" <<'PY'
import os, platform, sys
work, out, old = sys.argv[1], sys.argv[2], sys.argv[3]
def read(name):
    rows = {}
    for line in open(os.path.join(work, name)):
        ms, verdict, path = line.rstrip("\n").split("\t")
        rows[path] = (float(ms), verdict)
    return rows
new = read("new.tsv")
before = read("old.tsv") if old else None
lines = ["# The check before an engine opens a file: its own time", "",
         "Median of 5 checks per file, `bench/integrity/run.sh`%s, on %s (%d CPUs)." %
         (" against the sources of " + old if old else "", platform.node() or "this machine", os.cpu_count()), ""]
real = [p for p in new if "/parts-" not in p]
def total(rows, paths):
    return sum(rows[p][0] for p in paths)
head = "| files | now: total ms | now: slowest ms |" + (" before: total ms | before: slowest ms |" if old else "")
lines += [head, "|---|---|---|" + ("---|---|" if old else "")]
row = "| %d workbooks of both corpora | %.1f | %.2f |" % (len(real), total(new, real), max(new[p][0] for p in real))
if old:
    row += " %.1f | %.2f |" % (total(before, real), max(before[p][0] for p in real))
lines.append(row)
for p in sorted(p for p in new if "/parts-" in p):
    name = os.path.basename(p)
    row = "| %s (%s) | %.1f | |" % (name, new[p][1], new[p][0])
    if old:
        row += " %.1f | |" % before[p][0]
    lines.append(row)
if old:
    changed = [(os.path.basename(p), before[p][1], new[p][1]) for p in real if before[p][1] != new[p][1]]
    lines += ["", "Verdicts that changed on the workbooks of both corpora: %s." %
              (", ".join("%s %s to %s" % c for c in changed) if changed else "none")]
open(out, "w").write("\n".join(lines) + "\n")
print(out)
PY
