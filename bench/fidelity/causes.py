"""Why a workbook is not compared, or why its conversion still differs: kind and reason.
Kinds: engine limitation, reader limitation, Excel changes it too. A line explains the
workbook in every report that meets it (the corpus and the wide corpus)."""
import fnmatch
import os

# Sources the independent readers cannot read (nothing to compare against).
UNREADABLE = {
    "too_small.xls": ("reader limitation", "68 bytes, not a workbook; the engine opens it as text"),
    "corrupted_error.xls": ("reader limitation", "xlrd refuses the damaged compound file"),
    "invalid_formula.xls": ("reader limitation", "xlrd 1.2 fails on a formula it cannot parse"),
    "default-key.xls": ("reader limitation", "encrypted (Excel's built-in default key); xlrd 1.2 reads no encrypted workbook"),
    "password.xls": ("reader limitation", "encrypted with a password; xlrd 1.2 reads no encrypted workbook"),
}

# (workbook, target, first place of the difference) -> (kind, reason); for every tool.
DIFFERENCES = {
    ("errors.xlsx", "xls", "Feuil1!A4"): (
        "engine limitation", "the engine recomputes error results on load and gets #REF! for the empty "
        "intersection A1:B1 D1:D9, where Excel has #NULL!; no API sets an error as a cached result"),
    ("formula_test_names.xls", "xlsx", "Sheet1!B8"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("formula_test_sjmachin.xls", "xlsx", "Sheet1!B6"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("issues.xls", "xlsx", "datatypes!A4"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("namesdemo.xls", "xlsx", "Sheet3!A7"): (
        "engine limitation", "the .xls reader builds the name BottomLine (Profit Year_Tot) wrongly and gets #VALUE!"),
    ("issues.xlsx", "xls", "datatypes!A3"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    # The benchmark's own heavy workbooks, at every size.
    ("heavy-*.xls", "xlsx", "Calc!H2"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("heavy-*.xlsx", "xls", "Calc!E2"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
}


def _names(workbook):
    """A line may name a workbook by its corpus path ("sheetjs/1904.xlsx") or by its file name."""
    return {workbook, os.path.basename(workbook)}


def _named(key, workbook):
    """The key names the workbook; * stands for any text (a file name in the key matches the
    workbook in any corpus folder)."""
    return any(fnmatch.fnmatchcase(name, key) for name in _names(workbook))


def _at(difference, place):
    """The difference is at that place: a cell ("Sheet1!B8" is not "Sheet1!B80") or a text it begins with."""
    return difference == place or difference.startswith(place + ":") or difference.startswith(place + " ")


def unreadable(workbook):
    for key, why in UNREADABLE.items():
        if _named(key, workbook):
            return why
    return ("reader limitation", "the source reader fails")


def cause(workbook, target, difference):
    for (key, to, place), why in DIFFERENCES.items():
        if to == target and _at(difference, place) and _named(key, workbook):
            return why
    return ("unexplained", "not yet looked into")
