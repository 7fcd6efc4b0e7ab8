"""Reads a workbook's sheets and cell values with readers independent of the engine
(xlrd for .xls, openpyxl with cached values for .xlsx) and compares two workbooks."""
import ast
import datetime
import io
import math
import os
import re

import openpyxl
import openpyxl.chartsheet
import openpyxl.styles.numbers
import xlrd

ERROR_TEXTS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?",
               0x24: "#NUM!", 0x2A: "#N/A"}


class Workbook:
    def __init__(self, sheets, cells):
        self.sheets = sheets  # sheet names in order
        self.cells = cells  # {(sheet, row, col): ("number"|"text"|"bool"|"error", value)}


def _serial(when, epoch1904):
    base = datetime.datetime(1904, 1, 1) if epoch1904 else datetime.datetime(1899, 12, 30)
    if isinstance(when, datetime.time):
        when = datetime.datetime.combine(datetime.date(1899, 12, 30), when) if not epoch1904 else \
            datetime.datetime.combine(datetime.date(1904, 1, 1), when)
    elif isinstance(when, datetime.date) and not isinstance(when, datetime.datetime):
        when = datetime.datetime.combine(when, datetime.time())
    if isinstance(when, datetime.timedelta):
        return when.total_seconds() / 86400.0
    serial = (when - base).total_seconds() / 86400.0
    if not epoch1904 and serial < 61:
        serial -= 1  # the 1900 system counts a 29 February 1900 that never was
        if serial < 1:
            serial += 1
    return serial


def read_xls(path):
    with open(os.devnull, "w") as quiet:
        book = xlrd.open_workbook(path, formatting_info=False, logfile=quiet)
    cells = {}
    for sheet in book.sheets():
        for row in range(sheet.nrows):
            for col in range(sheet.ncols):
                cell = sheet.cell(row, col)
                kind = cell.ctype
                if kind in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if kind in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    value = ("number", float(cell.value))
                elif kind == xlrd.XL_CELL_BOOLEAN:
                    value = ("bool", bool(cell.value))
                elif kind == xlrd.XL_CELL_ERROR:
                    value = ("error", ERROR_TEXTS.get(cell.value, "#ERR%d" % cell.value))
                else:
                    if cell.value == "":
                        continue
                    value = ("text", cell.value)
                cells[(sheet.name, row, col)] = value
    return Workbook(book.sheet_names(), cells)


def read_xlsx(path):
    book = openpyxl.load_workbook(path, data_only=True, read_only=False)
    epoch1904 = book.epoch == openpyxl.utils.datetime.MAC_EPOCH
    cells = {}
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                raw = cell.value
                if raw is None or raw == "":
                    continue
                if isinstance(raw, bool):
                    value = ("bool", raw)
                elif isinstance(raw, (int, float)):
                    value = ("number", float(raw))
                elif isinstance(raw, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                    value = ("number", _serial(raw, epoch1904))
                elif cell.data_type == "e":
                    value = ("error", str(raw))
                else:
                    value = ("text", str(raw))
                cells[(sheet.title, cell.row - 1, cell.column - 1)] = value
    return Workbook([sheet.title for sheet in book.worksheets], cells)


def read(path):
    return read_xlsx(path) if path.endswith(".xlsx") else read_xls(path)


def kind_of(path):
    """'xls' or 'xlsx' by the file's own signature, not its name."""
    with open(path, "rb") as f:
        head = f.read(8)
    if head.startswith(b"PK\x03\x04"):
        return "xlsx"
    if head == b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        return "xls"
    return "other"


def _same(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "number":
        return math.isclose(a[1], b[1], rel_tol=1e-9, abs_tol=1e-9)
    if a[0] == "text":
        return a[1].replace("\r\n", "\n") == b[1].replace("\r\n", "\n")
    return a[1] == b[1]


def first_difference(source, converted):
    """None when both hold the same sheets and values, else a short description."""
    if source.sheets != converted.sheets:
        return "sheets %r became %r" % (source.sheets, converted.sheets)
    for key in sorted(set(source.cells) | set(converted.cells)):
        a = source.cells.get(key)
        b = converted.cells.get(key)
        if a is None or b is None or not _same(a, b):
            sheet, row, col = key
            return "%s!%s%d: %r became %r" % (sheet, openpyxl.utils.get_column_letter(col + 1), row + 1, a, b)
    return None


def corpus_files(corpus, extension):
    found = []
    for folder in sorted(os.listdir(corpus)):
        full = os.path.join(corpus, folder)
        if os.path.isdir(full):
            found += [os.path.join(full, n) for n in sorted(os.listdir(full)) if n.endswith(extension)]
    return found


class Details:
    """What a workbook holds besides values: every sheet (charts too) with its visibility
    (0 visible, 1 hidden, 2 very hidden), merged ranges, cells formatted as dates and the
    formulas a reader can see."""

    def __init__(self, sheets, merged, dates, formulas, names_stored=True):
        self.sheets = sheets  # [(name, visibility, "worksheet"|"chart")]
        self.merged = merged  # {sheet: {(first row, last row, first col, last col)}}, rows/cols from 0
        self.dates = dates  # {(sheet, row, col)}
        self.formulas = formulas  # {(sheet, row, col): "=..."}, .xlsx only
        self.names_stored = names_stored  # False: the format has no sheet names, the reader made one up


_BOUNDSHEET = re.compile(r"BOUNDSHEET: inx=\d+ vis=(\d+) sheet_name=(.*) abs_posn=-?\d+ sheet_type=0x([0-9a-f]+)")
_VISIBILITY = {"visible": 0, "hidden": 1, "veryHidden": 2}


def details_xls(path):
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=2)
    sheets = []
    for line in log.getvalue().splitlines():
        found = _BOUNDSHEET.search(line)
        if found:
            kind = "worksheet" if int(found.group(3), 16) == 0 else "chart"
            sheets.append((ast.literal_eval(found.group(2)), int(found.group(1)), kind))
    if not sheets:  # BIFF2-4 worksheet files: one sheet, no BOUNDSHEET record
        sheets = [(s.name, s.visibility, "worksheet") for s in book.sheets()]
    merged, dates = {}, set()
    for sheet in book.sheets():
        merged[sheet.name] = {(r0, r1 - 1, c0, c1 - 1) for r0, r1, c0, c1 in sheet.merged_cells}
        for row in range(sheet.nrows):
            for col in range(sheet.ncols):
                if sheet.cell_type(row, col) == xlrd.XL_CELL_DATE:
                    dates.add((sheet.name, row, col))
    return Details(sheets, merged, dates, {}, names_stored=book.biff_version >= 50)


def _date_format(cell):
    # openpyxl misses date formats with a locale prefix such as [$-409]
    return cell.data_type == "d" or openpyxl.styles.numbers.is_date_format(
        re.sub(r"\[\$-[0-9A-Fa-f]+\]", "", cell.number_format))


def details_xlsx(path):
    book = openpyxl.load_workbook(path, data_only=False)
    sheets, merged, dates, formulas = [], {}, set(), {}
    for sheet in book._sheets:
        kind = "chart" if isinstance(sheet, openpyxl.chartsheet.Chartsheet) else "worksheet"
        sheets.append((sheet.title, _VISIBILITY.get(sheet.sheet_state, 0), kind))
    for sheet in book.worksheets:
        merged[sheet.title] = {(r.min_row - 1, r.max_row - 1, r.min_col - 1, r.max_col - 1)
                               for r in sheet.merged_cells.ranges}
        for row in sheet.iter_rows():
            for cell in row:
                key = (sheet.title, cell.row - 1, cell.column - 1)
                if cell.data_type == "f" and isinstance(cell.value, str):
                    formulas[key] = cell.value
                if cell.data_type in ("n", "d", "f") and cell.value is not None and _date_format(cell):
                    dates.add(key)
    return Details(sheets, merged, dates, formulas)


def details(path):
    return details_xlsx(path) if path.endswith(".xlsx") else details_xls(path)
