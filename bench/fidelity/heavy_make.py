"""Makes the heavy workbooks with LibreOffice itself, so that they carry the cached results
of every formula: python3-uno drives a soffice of its own (fresh profile, private pipe).
Usage: /usr/bin/python3 heavy_make.py FOLDER FORMULA_CELLS... writes FOLDER/heavy-N.xls and
FOLDER/heavy-N.xlsx for each N not there yet.

Sheet Calc: one row per 10 formula cells (numbers, long texts, logical results, lookups into
Data); sheet Data: the looked-up table; sheet Pivot: a DataPilot table over Data."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue

from convert import SOFFICE
from heavy_layout import DATA_ROWS, FORMATS, FORMULAS, PER_ROW, XLS_ROWS


def _property(name, value):
    return PropertyValue(name, 0, value, uno.Enum("com.sun.star.beans.PropertyState", "DIRECT_VALUE"))


def _connect(pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(600):
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:  # not listening yet
            time.sleep(0.1)
    raise RuntimeError("soffice did not start listening")


def _data(sheet):
    rows = [("ID", "Name", "Value", "Category")]
    rows += [(float(i), "part-%d-%s" % (i, "kqxz"[i % 4]), (i * 37 % 1000) / 10.0, "group %d" % (i % 8))
             for i in range(1, DATA_ROWS + 1)]
    sheet.getCellRangeByName("A1:D%d" % len(rows)).setDataArray(tuple(rows))


def _calc(sheet, rows):
    sheet.getCellRangeByName("A1:L1").setDataArray((("n", "label") + tuple("f%d" % i for i in range(PER_ROW)),))
    sheet.getCellRangeByName("A2:B%d" % (rows + 1)).setDataArray(
        tuple((float(r), "item %d" % (r * 7919 % 100000)) for r in range(1, rows + 1)))
    sheet.getCellRangeByName("C2:L%d" % (rows + 1)).setFormulaArray(
        tuple(tuple(f.format(r=r) for f in FORMULAS) for r in range(2, rows + 2)))


def _pivot(sheet, data):
    tables = sheet.getDataPilotTables()
    descriptor = tables.createDataPilotDescriptor()
    descriptor.setSourceRange(data.getCellRangeByName("A1:D%d" % (DATA_ROWS + 1)).getRangeAddress())
    fields = descriptor.getDataPilotFields()
    fields.getByIndex(3).Orientation = uno.Enum("com.sun.star.sheet.DataPilotFieldOrientation", "ROW")
    value = fields.getByIndex(2)
    value.Orientation = uno.Enum("com.sun.star.sheet.DataPilotFieldOrientation", "DATA")
    value.Function = uno.Enum("com.sun.star.sheet.GeneralFunction", "SUM")
    tables.insertNewByName("ByGroup", sheet.getCellByPosition(0, 0).getCellAddress(), descriptor)


def make(desktop, folder, cells):
    rows = cells // PER_ROW
    if rows * PER_ROW != cells or rows + 1 > XLS_ROWS:
        raise ValueError("%d formula cells: a multiple of %d, at most %d" % (cells, PER_ROW, (XLS_ROWS - 1) * PER_ROW))
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (_property("Hidden", True),))
    try:
        sheets = doc.Sheets
        sheets.getByIndex(0).Name = "Calc"
        sheets.insertNewByName("Data", 1)
        sheets.insertNewByName("Pivot", 2)
        _data(sheets.getByName("Data"))
        _calc(sheets.getByName("Calc"), rows)
        _pivot(sheets.getByName("Pivot"), sheets.getByName("Data"))
        doc.calculateAll()
        for extension, name in FORMATS.items():
            path = os.path.join(folder, "heavy-%d.%s" % (cells, extension))
            doc.storeToURL(uno.systemPathToFileUrl(path + ".part"), (_property("FilterName", name),))
            os.replace(path + ".part", path)
    finally:
        doc.close(True)


def main():
    folder, sizes = os.path.abspath(sys.argv[1]), [int(n) for n in sys.argv[2:]]
    wanted = [n for n in sizes if not all(os.path.exists(os.path.join(folder, "heavy-%d.%s" % (n, e)))
                                          for e in FORMATS)]
    if not wanted:
        return
    os.makedirs(folder, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="heavy-profile-")
    pipe = "xlconv-heavy-%d" % os.getpid()
    engine = subprocess.Popen([SOFFICE, "-env:UserInstallation=" + uno.systemPathToFileUrl(profile), "--headless",
                               "--invisible", "--norestore", "--accept=pipe,name=%s;urp;" % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        context = _connect(pipe)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        for cells in wanted:
            began = time.monotonic()
            make(desktop, folder, cells)
            print("made heavy-%d in %.1f s" % (cells, time.monotonic() - began), file=sys.stderr, flush=True)
        try:
            desktop.terminate()
        except Exception:  # the bridge goes down as the engine quits
            pass
        engine.wait(60)
    finally:
        if engine.poll() is None:
            engine.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
