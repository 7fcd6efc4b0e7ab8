"""Cached formula results: the output holds what the source cached, of the kind it cached,
where the engine would compute something else; a volatile formula stays a formula."""
import datetime
import io
import os
import unittest
import zipfile

import openpyxl
import xlrd

from harness import CORPUS, XlconvTestCase, log_texts

SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="str"><f>UPPER("ab")</f><v>zz</v></c></row>
<row r="2"><c r="A2" t="str"><f>TEXT(NOW(),"yyyy")</f><v>1999</v></c></row>
<row r="3"><c r="A3"><f>1+1</f><v>5</v></c></row>
<row r="4"><c r="A4" t="b"><f>1=1</f><v>1</v></c></row>
<row r="5"><c r="A5" t="str"><f>"x"&amp;""</f><v></v></c><c r="B5"><v>7</v></c></row>
</sheetData></worksheet>"""

PARTS = {
    "[Content_Types].xml": """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>""",
    "_rels/.rels": """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>""",
    "xl/workbook.xml": """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="结果" sheetId="1" r:id="rId1"/></sheets></workbook>""",
    "xl/_rels/workbook.xml.rels": """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>""",
    "xl/worksheets/sheet1.xml": SHEET,
}


def workbook():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as package:
        for name, text in PARTS.items():
            package.writestr(name, text)
    return data.getvalue()


class CachedResultsTest(XlconvTestCase):
    def test_xlsx_results_survive_as_cached_of_their_kind(self):
        folder = self.folder("cached", [("cached.xlsx", workbook())])
        run = self.xlconv("2\n%s\n\n" % folder)
        output = folder + "/cached.xls"
        self.assertIn(log_texts.done(output), run.messages("INFO"), run.stdout + run.stderr)
        sheet = xlrd.open_workbook(output).sheet_by_index(0)
        cells = {
            "text the engine would compute otherwise": (0, xlrd.XL_CELL_TEXT, "zz"),
            "volatile: computed anew, as Excel does on opening": (1, xlrd.XL_CELL_TEXT,
                                                                  str(datetime.date.today().year)),
            "number the engine keeps": (2, xlrd.XL_CELL_NUMBER, 5.0),
            "logical, not the number 1": (3, xlrd.XL_CELL_BOOLEAN, 1),
        }
        for what, (row, kind, value) in cells.items():
            with self.subTest(what):
                self.assertEqual((sheet.cell_type(row, 0), sheet.cell_value(row, 0)), (kind, value))
        with self.subTest("an empty cached text leaves the cell empty, its row whole"):
            self.assertIn(sheet.cell_type(4, 0), (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK))
            self.assertEqual(sheet.cell_value(4, 1), 7.0)

    def test_many_logical_results_survive_with_comments_and_formats(self):
        # 600 logical results in two columns: past what the step enters again one by one.
        source = os.path.join(CORPUS, "xlconv", "logical-runs.xls")
        folder = self.folder("logical", [source])
        run = self.xlconv("1\n%s\n\n" % folder)
        output = folder + "/logical-runs.xlsx"
        self.assertIn(log_texts.done(output), run.messages("INFO"), run.stdout + run.stderr)
        before = xlrd.open_workbook(source).sheet_by_index(0)
        values = openpyxl.load_workbook(output, data_only=True).worksheets[0]
        formulas = openpyxl.load_workbook(output).worksheets[0]
        for col in (1, 2):
            for row in range(before.nrows):
                with self.subTest(cell=(row, col)):
                    self.assertEqual(values.cell(row + 1, col + 1).value, bool(before.cell_value(row, col)))
        self.assertEqual(formulas["B300"].value, "=A300>150")
        self.assertEqual(formulas["C2"].value, "=AND(A2>10,ISODD(A2))")
        self.assertEqual(formulas["B5"].comment.text if formulas["B5"].comment else None, "批注")
        self.assertEqual(formulas["B7"].number_format, "0.00")
        self.assertTrue(formulas["B9"].font.b)
        self.assertEqual(formulas["B10"].number_format, "General")


if __name__ == "__main__":
    unittest.main()
