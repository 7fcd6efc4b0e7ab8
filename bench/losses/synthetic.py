"""Workbooks the loss report makes itself, for the kinds no corpus workbook has: data bars,
colour scales, icon sets, a range of four rules, frozen panes, formulas past Excel 97's
limits, a new function, a long list validation, names past the grid, a table, a very hidden
sheet, a chart sheet, sparklines, and more cell formats and fonts than .xls reads.
Usage: synthetic.py FOLDER (written with openpyxl; the sparklines added to the sheet's XML)."""
import os
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule, IconSetRule
from openpyxl.styles import Font
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table

SPARKLINES = ('<extLst><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" '
              'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
              '<x14:sparklineGroups xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
              '<x14:sparklineGroup><x14:sparklines>'
              '<x14:sparkline><xm:f>S1!A1:B1</xm:f><xm:sqref>G1</xm:sqref></x14:sparkline>'
              '<x14:sparkline><xm:f>S1!A2:B2</xm:f><xm:sqref>G2</xm:sqref></x14:sparkline>'
              '</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext></extLst>')


def features(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "S1"
    for row in range(1, 21):
        sheet.cell(row, 1, row)
        sheet.cell(row, 2, row * 2)
    sheet.conditional_formatting.add("A1:A20", DataBarRule(start_type="min", end_type="max", color="FF638EC6"))
    sheet.conditional_formatting.add("B1:B20", ColorScaleRule(start_type="min", start_color="FFF8696B",
                                                              end_type="max", end_color="FF63BE7B"))
    sheet.conditional_formatting.add("C1:C20", IconSetRule("3Arrows", "percent", [0, 33, 67]))
    for value in (1, 2, 3, 4):
        sheet.conditional_formatting.add("D1:D20", CellIsRule(operator="equal", formula=[str(value)],
                                                              font=Font(bold=True)))
    sheet.freeze_panes = "B3"
    sheet["E1"] = "=" + "+".join(["A1"] * 400)  # more than 1,024 characters
    sheet["E2"] = "=" + "ABS(" * 9 + "1" + ")" * 9  # nine functions deep
    sheet["E3"] = "=SUM(" + ",".join(["1"] * 35) + ")"  # 35 arguments
    sheet["E4"] = '=_xlfn.CONCAT("a","b")'
    listed = DataValidation(type="list", formula1='"' + ",".join("item%03d" % i for i in range(60)) + '"')
    listed.add("F1:F5")
    sheet.add_data_validation(listed)
    tables = book.create_sheet("T")
    for row in (["h1", "h2"], [1, 2], [3, 4]):
        tables.append(row)
    tables.add_table(Table(displayName="Tab1", ref="A1:B3"))
    hidden = book.create_sheet("VH")
    hidden.sheet_state = "veryHidden"
    hidden["A1"] = 1
    book.defined_names.append(DefinedName("far", attr_text="S1!$A$1:$A$70000"))
    book.defined_names.append(DefinedName("wide", attr_text="S1!$A$1:$IW$1"))
    book.defined_names.append(DefinedName("col", attr_text="S1!$A:$A"))
    chart = BarChart()
    chart.add_data(Reference(sheet, min_col=1, min_row=1, max_row=5))
    book.create_chartsheet("CS").add_chart(chart)
    book.save(path)
    add_to_sheet(path, "xl/worksheets/sheet1.xml", SPARKLINES)


def add_to_sheet(path, member, extension):
    """The package again, with extension before the end of the worksheet member."""
    with zipfile.ZipFile(path) as package:
        parts = [(info, package.read(info)) for info in package.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        for info, data in parts:
            if info.filename == member:
                data = data.replace(b"</worksheet>", extension.encode() + b"</worksheet>")
            package.writestr(info, data)


def styles(path):
    book = openpyxl.Workbook()
    sheet = book.active
    for i in range(600):
        sheet.cell(i + 1, 1, i).font = Font(name="Arial", size=8 + (i % 50) / 2, bold=bool(i % 2),
                                            italic=bool(i // 300), color="FF%06X" % (i * 997))
    for i in range(4200):
        sheet.cell(i + 1, 2, i).number_format = "0.%s" % ("0" * (i % 20)) + ("" if i < 20 else ' "x%d"' % i)
    book.save(path)


def plain(path):
    book = openpyxl.Workbook()
    book.active["A1"] = "=SUM(1,2)"
    book.save(path)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    features(os.path.join(folder, "features.xlsx"))
    styles(os.path.join(folder, "styles.xlsx"))
    plain(os.path.join(folder, "plain.xlsx"))
