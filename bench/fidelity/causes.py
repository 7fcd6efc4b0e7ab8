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

# (workbook, target, first place of the difference) -> (kind, reason); for every tool. * in a
# workbook or target stands for any text.
DIFFERENCES = {
    ("errors.xlsx", "xls", "Feuil1!A4"): (
        "engine limitation", "the engine recomputes error results on load and gets #REF! for the empty "
        "intersection A1:B1 D1:D9, where Excel has #NULL!; no API sets an error as a cached result"),
    ("formula_test_names.xls", "xlsx", "Sheet1!B8"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("formula_test_sjmachin.xls", "xlsx", "Sheet1!B6"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("logical-runs.xls", "xlsx", "逻辑!B1"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("issues.xls", "xlsx", "datatypes!A4"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("namesdemo.xls", "xlsx", "Sheet3!A7"): (
        "engine limitation", "the .xls reader builds the name BottomLine (Profit Year_Tot) wrongly and gets #VALUE!"),
    ("issues.xlsx", "xls", "datatypes!A3"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    # The wide corpus (../shared/corpus-wide), named by corpus path.
    ("exceljs/bogus-defined-name.xlsx", "xls", "Sheet1!A1"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("exceljs/formulas.xlsx", "xls", "Sheet1!A1"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("exceljs/gold.xlsx", "xls", "Values!B5"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("exceljs/test-issue-877.xlsx", "xls", "Ersatzteilliste!D5"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("exceljs/test-issue-880.xlsx", "xls", "Ersatzteilliste!D5"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/1900.xlsx", "xls", "Sheet1!C1"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/1904.xlsx", "xls", "Sheet1!C1"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/comments_stress_test.xlsx", "xls", "Sheet1!A2"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/crlf.xlsx", "xls", "Sheet1!B2"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/issue2717.xlsx", "xls", "precision!E2"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/large_strings.xlsx", "xls", "Large Strings!A2"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/חישוב_נקודות_זיכוי.xlsx", "xls", "חישוב!B7"): (
        "engine limitation", "text results of formulas the engine did not compute are written as 0 in .xls"),
    ("sheetjs/issue2717.xls", "xlsx", "test!G2"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("sheetjs/issue2717.biff5.xls", "xlsx", "test!G2"): (
        "engine limitation", "logical results of formulas it did not enter itself are written as numbers"),
    ("sheetjs/1900.xls", "xlsx", "Sheet1!C1"): (
        "engine limitation", "the engine recomputes TEXT() of a date on load, and its dates before 1 March 1900 are a "
        "day earlier than Excel's (Excel counts a 29 February 1900 that never was)"),
    ("libxls/dates-leap-year-1900-xls.xls", "xlsx", "for_human_eyes!B5"): (
        "engine limitation", "the engine recomputes TEXT() of a date on load, and its dates before 1 March 1900 are a "
        "day earlier than Excel's (Excel counts a 29 February 1900 that never was)"),
    ("libxls/types.xls", "xlsx", "smorgasbord!B19"): (
        "engine limitation", "the engine recomputes error results on load; its error for =SQRT(-2) is written as "
        "#VALUE!, where Excel has #NUM!"),
    ("sheetjs/named_ranges_2011.xls", "xlsx", "Cross-Sheet!E1"): (
        "engine limitation", "the engine recomputes error results on load: =SUM(col2_) of a name Excel could not "
        "resolve (#NAME?) gives #VALUE!"),
    ("sheetjs/biff5__named_ranges_2011.xls", "xlsx", "Named Ranges!E3"): (
        "engine limitation", "the engine recomputes error results on load: =SUM(col2_) of a name Excel could not "
        "resolve (#NAME?) gives #VALUE!"),
    ("sheetjs/biff5__defined_names_simple.xls", "xlsx", "Sheet1!B2"): (
        "engine limitation", "the engine's BIFF5 reader does not resolve the defined names in formulas: =#NAME?-#NAME?"),
    ("*number_format*.xls", "xlsx", "Implied!C2"): (
        "engine limitation", "=NumFmt(B2) calls a macro function of the workbook: the engine recomputes it on load, "
        "and with macros off gets an error in place of the cached text"),
    ("*numfmt_1_russian.xls", "xlsx", "Sheet1!D2"): (
        "engine limitation", "=NumFmt(A2) calls a macro function of the workbook: the engine recomputes it on load, "
        "and with macros off gets an error in place of the cached text"),
    ("sheetjs/comments_stress_test.xls", "xlsx", "Sheet3!B1"): (
        "engine limitation", "=Comment(A1) calls a macro function of the workbook: the engine recomputes it on load, "
        "and with macros off gets an error in place of the cached text"),
    ("sheetjs/comments_stress_test.xlsx", "xls", "Sheet3!B2"): (
        "engine limitation", "=Comment(A2) calls a macro function of the workbook, with no cached result in the "
        "source; the engine computes #NAME?"),
    ("sheetjs/fn.xls", "xlsx", "Sheet1!C2"): (
        "engine limitation", "the engine's .xls reader does not know the function (the formula becomes =#NAME!()) "
        "and recomputes #NAME?"),
    ("sheetjs/fn.xlsx", "xls", "Sheet1!C3"): (
        "engine limitation", "the engine recomputes error results on load and does not know FIELDVALUE (Excel's "
        "linked data types): #VALUE! becomes #NAME?"),
    ("sheetjs/metadata_2019.*", "*", "Sheet1!B2"): (
        "engine limitation", "the engine recomputes error results on load and does not know _FV (Excel's linked "
        "data types): #VALUE! becomes #NAME?"),
    ("sheetjs/image.*", "*", "Sheet1!G15"): (
        "engine limitation", "DISPIMG is WPS Office's function for a picture in a cell; the engine does not know it "
        "and writes #NAME? in place of the cached text"),
    ("sheetjs/pivot_table_named_range.xls", "xlsx", "PTRange!A1"): (
        "engine limitation", "the engine lays a pivot table's output out again on load, with its own captions"),
    ("sheetjs/formula_stress_test.xlsx", "xls", "Database!C32"): (
        "engine limitation", "the engine lays a pivot table's output out again on load, with its own captions"),
    ("sheetjs/write_*.xls", "xlsx", "A!A2"): (
        "Excel changes it too", "the source caches the number 1 for =TRUE(); the engine writes the logical TRUE, as "
        "Excel does when it recomputes"),
    ("sheetjs/threaded_comments_none.xlsx", "xls", "Sheet1!C2"): (
        "Excel changes it too", "=B2, and B2 is =TODAY(): recomputed with the day of the conversion"),
    ("sheetjs/LONumbers*.xls", "xlsx", "Sheet1!R10C2"): (
        "reader limitation", "openpyxl does not take the format \"d\" (day of the month) for a date format; the "
        "output keeps it"),
    ("sheetjs/LONumbers-201*.xlsx", "xls", "Sheet1!R15C2"): (
        "reader limitation", "xlrd does not take the elapsed-hours format [hh] for a date format; the output keeps it"),
    ("sheetjs/sheet_visibility_strict.xlsx", "xls", "sheets [] became"): (
        "reader limitation", "openpyxl finds no sheets in a Strict Open XML workbook"),
    ("sheetjs/biff5__merge_cells.xls", "xlsx", "Merge: merged ranges [] became"): (
        "reader limitation", "xlrd reads no merged ranges from a BIFF5 file (Excel 95 had none); the engine reads "
        "the merges the source holds"),
    ("libxls/xls2csv_ole_read_MSAT_body_637.xls", "xlsx", "sheets ['Sheet1', 'Sheet2', 'Sheet3'] became"): (
        "engine limitation", "no workbook filter of the engine reads the damaged compound file; soffice falls back "
        "on its text import, xlconv refuses the file as damaged"),
    ("libxls/dates-leap-year-1900-xls.xls", "xlsx", "for_human_eyes!A8"): (
        "engine limitation", "the constant 60.33 is Excel's 29 February 1900, a day that never was; the engine's "
        ".xls import has no such day and stores the serial one less"),
    ("sheetjs/fn.xls", "xlsx", "Sheet1!C3"): (
        "engine limitation", "an error the engine computes differently (#VALUE! becomes #NAME?, a function it does "
        "not know); no interface sets an error as a formula's result"),
    ("sheetjs/formula_stress_test.*", "*", "Engineering!E2"): (
        "engine limitation", "an engineering function's error the engine computes differently (#NUM! becomes "
        "#VALUE!); no interface sets an error as a formula's result"),
    ("sheetjs/formula_stress_test.xls", "xlsx", "Date!B17"): (
        "engine limitation", "the .xls import recomputes the date formula and gets #VALUE!; xlconv puts back the "
        "result the file stored"),
    ("sheetjs/*ErrorTypes.xls", "xlsx", "RawErrors!F2"): (
        "engine limitation", "the .xls import recomputes ERROR.TYPE and gets #N/A; xlconv puts back the result the "
        "file stored"),
    ("sheetjs/ErrorTypes.xlsx", "xls", "RawErrors!G13"): (
        "engine limitation", "the engine recomputes error results on load, and ERROR.TYPE of its error gives 8; "
        "xlconv puts back the result the worksheet part stored"),
    ("sheetjs/LONumbers.xlsx", "xls", "Sheet1!C38"): (
        "engine limitation", "=C37 caches an empty inline string (t=\"inlineStr\"), a form of cached result the "
        "program's reader of worksheet parts does not take; the engine computes C37's -1.2"),
    ("exceljs/test-issue-877.xlsx", "xls", "Handlungsanweisung!A1"): (
        "reader limitation", "the cell holds no value, only a hyperlink to mailto:doku@allessafe.de, which openpyxl "
        "reports as the source cell's value"),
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
        if fnmatch.fnmatchcase(target, to) and _at(difference, place) and _named(key, workbook):
            return why
    return ("unexplained", "not yet looked into")
