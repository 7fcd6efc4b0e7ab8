"""Why a workbook is not compared, or why its conversion still differs: kind and reason.
Kinds: engine limitation, reader limitation, Excel changes it too."""

# Sources the independent readers cannot read (nothing to compare against).
UNREADABLE = {
    "too_small.xls": ("reader limitation", "68 bytes, not a workbook; the engine opens it as text"),
    "corrupted_error.xls": ("reader limitation", "xlrd refuses the damaged compound file"),
    "invalid_formula.xls": ("reader limitation", "xlrd 1.2 fails on a formula it cannot parse"),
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
}


def cause(workbook, target, difference):
    for (name, to, place), why in DIFFERENCES.items():
        if name == workbook and to == target and difference.startswith(place):
            return why
    return ("unexplained", "not yet looked into")
