"""Compares a converted workbook with its source through the independent readers."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import workbooks  # noqa: E402

# Volatile functions: Excel recomputes them whenever it opens or saves the workbook, so a
# cached result of one is not the workbook's content.
VOLATILE = re.compile(r"\b(TODAY|NOW|RAND|RANDBETWEEN|OFFSET|INDIRECT|CELL|INFO)\s*\(", re.I)


def readable(path):
    try:
        return workbooks.read(path), workbooks.details(path)
    except Exception as error:  # the reader cannot read it: nothing to compare against
        return None, "%s: %s" % (type(error).__name__, str(error).splitlines()[0] if str(error) else "")


def _volatile(source, output):
    cells = set()
    for found in (source, output):
        cells |= {key for key, formula in found.formulas.items() if VOLATILE.search(formula)}
    return cells


def difference(source, source_details, output, output_details):
    """(first difference or None, notes on what was not compared or changed outside values)."""
    notes = []
    names = [name for name, _, _ in source_details.sheets]
    if not source_details.names_stored:
        notes.append("sheet names not compared: the format stores none")
    elif names != [name for name, _, _ in output_details.sheets]:
        return "sheets %r became %r" % (names, [n for n, _, _ in output_details.sheets]), notes
    kinds = {name: kind for name, _, kind in output_details.sheets}
    for name, _, kind in source_details.sheets:
        if kind == "chart" and kinds.get(name) != "chart":
            notes.append("chart sheet %s became a worksheet holding the chart" % name)
    rename = dict(zip(output.sheets, source.sheets)) if not source_details.names_stored else {}
    cells = {(rename.get(s, s), r, c): v for (s, r, c), v in output.cells.items()}
    skip = {(rename.get(s, s), r, c) for s, r, c in _volatile(source_details, output_details)}
    if skip:
        notes.append("%d cell(s) with volatile functions (TODAY, NOW, RAND, OFFSET, INDIRECT...) not compared" % len(skip))
    values = workbooks.first_difference(workbooks.Workbook(source.sheets, {k: v for k, v in source.cells.items() if k not in skip}),
                                        workbooks.Workbook(source.sheets, {k: v for k, v in cells.items() if k not in skip}))
    if values:
        return values, notes
    dates = {(rename.get(s, s), r, c) for s, r, c in output_details.dates}
    lost = sorted(source_details.dates - dates)
    if lost:
        return "%s!R%dC%d is no longer formatted as a date" % (lost[0][0], lost[0][1] + 1, lost[0][2] + 1), notes
    merged = {rename.get(s, s): m for s, m in output_details.merged.items()}
    for sheet, ranges in source_details.merged.items():
        if ranges != merged.get(sheet, set()):
            return "%s: merged ranges %s became %s" % (sheet, sorted(ranges), sorted(merged.get(sheet, set()))), notes
    states = {rename.get(n, n): v for n, v, _ in output_details.sheets}
    for name, visibility, _ in source_details.sheets:
        if bool(visibility) != bool(states.get(name, visibility)):
            return "sheet %s: visibility %d became %d" % (name, visibility, states[name]), notes
        if visibility != states.get(name, visibility):
            notes.append("very hidden sheet %s became hidden" % name if visibility == 2 else
                         "sheet %s: visibility %d became %d" % (name, visibility, states[name]))
    return None, notes
