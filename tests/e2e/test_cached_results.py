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

    def test_text_and_logical_results_survive_on_text_formatted_cells(self):
        # Cells formatted as Text (@): 250 cached texts (past what the step enters again one
        # by one), and formulas the file stores no result of, as programs often write them.
        rows = ['<row r="%d"><c r="A%d" s="1" t="str"><f>"n"&amp;ROW()</f><v>n%d</v></c></row>' % (r, r, r)
                for r in range(1, 251)]
        rows.append('<row r="251"><c r="A251" s="1"><f>IF(1=1,"IV","NO")</f></c>'
                    '<c r="B251" s="1"><f>1=1</f></c><c r="C251" s="1" t="b"><f>2=2</f><v>1</v></c></row>')
        parts = dict(PARTS)
        parts["xl/worksheets/sheet1.xml"] = SHEET.replace(SHEET[SHEET.index("<row"):SHEET.index("</sheetData>")],
                                                          "".join(rows))
        parts["xl/styles.xml"] = """<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>
<fills count="1"><fill><patternFill patternType="none"/></fill></fills>
<borders count="1"><border/></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>
</styleSheet>"""
        parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>", '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/'
            '2006/relationships/styles" Target="styles.xml"/></Relationships>')
        parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
            "</Types>", '<Override PartName="/xl/styles.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>')
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as package:
            for name, text in parts.items():
                package.writestr(name, text)
        folder = self.folder("text-format", [("text.xlsx", data.getvalue())])
        run = self.xlconv("2\n%s\n\n" % folder)
        output = folder + "/text.xls"
        self.assertIn(log_texts.done(output), run.messages("INFO"), run.stdout + run.stderr)
        book = xlrd.open_workbook(output, formatting_info=True)
        sheet = book.sheet_by_index(0)
        for row in (0, 199, 249):
            self.assertEqual((sheet.cell_type(row, 0), sheet.cell_value(row, 0)), (xlrd.XL_CELL_TEXT, "n%d" % (row + 1)))
        self.assertEqual([(sheet.cell_type(250, c), sheet.cell_value(250, c)) for c in range(3)],
                         [(xlrd.XL_CELL_TEXT, "IV"), (xlrd.XL_CELL_BOOLEAN, 1), (xlrd.XL_CELL_BOOLEAN, 1)])
        self.assertEqual(book.format_map[book.xf_list[sheet.cell_xf_index(250, 1)].format_key].format_str, "@")


if __name__ == "__main__":
    unittest.main()
