"""Results the engine computes otherwise than the source stored them (an error of another
kind, a number for #N/A, a number for FALSE): the copy holds the stored ones, as other
programs read them, and opens in the engine again; a result its file has no room for is
told in one WARNING before the outcome; a volatile formula keeps what was computed."""
import io
import os
import re
import unittest
import zipfile

import openpyxl
import xlrd

from harness import CORPUS, XlconvTestCase, log_texts
from test_cached_results import PARTS

SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="e"><f>MATCH(5,B1:B3,0)</f><v>#N/A</v></c><c r="B1"><v>1</v></c></row>
<row r="2"><c r="A2" t="e"><f>B2/(B1-1)</f><v>#NUM!</v></c><c r="B2"><v>3</v></c></row>
<row r="3"><c r="A3" t="b"><f>ISODD(B2)</f><v>0</v></c><c r="B3"><v>5</v></c></row>
<row r="4"><c r="A4" t="e"><f>NOW()*0+7</f><v>#N/A</v></c></row>
<row r="5"><c r="A5" t="e"><f>"x"&amp;"y"</f><v>#VALUE!</v></c></row>
<row r="6"><c r="A6" t="e"><f>INDEX(B1:B3,2)</f><v>#REF!</v></c></row>
</sheetData></worksheet>"""


RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

# A reference to another workbook, whose last values the package keeps in its externalLink part.
EXTERNAL = {
    "xl/externalLinks/externalLink1.xml": """<?xml version="1.0" encoding="UTF-8"?>
<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><externalBook
 xmlns:r="%s" r:id="rId1"><sheetNames><sheetName val="Data"/></sheetNames><sheetDataSet><sheetData sheetId="0">
<row r="1"><cell r="A1" t="str"><v>hello world</v></cell><cell r="B1"><v>42</v></cell></row>
</sheetData></sheetDataSet></externalBook></externalLink>""" % RELS,
    "xl/externalLinks/_rels/externalLink1.xml.rels": """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="%s/externalLinkPath" Target="other.xlsx" TargetMode="External"/>
</Relationships>""" % RELS,
}


def package(sheet, extra=None):
    parts = dict(PARTS)
    parts["xl/worksheets/sheet1.xml"] = sheet
    parts.update(extra or {})
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as book:
        for name, text in parts.items():
            book.writestr(name, text)
    return data.getvalue()


class StoredResultsTest(XlconvTestCase):
    def convert_back(self, copy, choice, target):
        """The copy opened in the engine again: it converts to the other format."""
        folder = self.folder("again-" + target, [copy])
        name = os.path.basename(copy)
        run = self.xlconv("%d\n%s\n\n" % (choice, folder))
        back = os.path.join(folder, name[: name.rindex(".")] + "." + target)
        self.assertIn(log_texts.done(back), run.messages("INFO"), run.stdout + run.stderr)

    def test_xls_results_reach_the_xlsx_as_stored(self):
        source = os.path.join(CORPUS, "xlconv", "stored-results.xls")
        folder = self.folder("to-xlsx", [source])
        run = self.xlconv("1\n%s\n\n" % folder)
        output = folder + "/stored-results.xlsx"
        self.assertIn(log_texts.done(output), run.messages("INFO"), run.stdout + run.stderr)
        self.assertEqual(run.messages("WARNING"), [])
        values = openpyxl.load_workbook(output, data_only=True).worksheets[0]
        formulas = openpyxl.load_workbook(output).worksheets[0]
        expected = {
            "A1": "#N/A",  # MATCH: the engine gets 3
            "A2": "#NUM!",  # the engine gets #DIV/0!
            "A3": False,  # the engine gets TRUE, the fidelity step put back 0
            "A4": 10,
            "A5": 7,  # volatile: computed anew, as Excel does on opening
            "A6": "yes",
            "A7": True,
            "A8": "#REF!",  # INDEX: the engine gets 3
        }
        for cell, value in expected.items():
            with self.subTest(cell=cell):
                self.assertEqual(values[cell].value, value)
                self.assertIs(type(values[cell].value), type(value))
        self.assertEqual(formulas["A1"].value, "=MATCH(5,B1:B3,0)")
        self.assertEqual(formulas["A8"].value, "=INDEX(B1:B3,2)")
        self.convert_back(output, 2, "xls")

    def test_xlsx_results_reach_the_xls_as_stored_and_what_cannot_is_told(self):
        folder = self.folder("to-xls", [("stored.xlsx", package(SHEET))])
        run = self.xlconv("2\n%s\n\n" % folder)
        output = folder + "/stored.xls"
        infos = run.messages("INFO")
        self.assertIn(log_texts.done(output), infos, run.stdout + run.stderr)
        sheet = xlrd.open_workbook(output).sheet_by_index(0)
        cells = {
            "MATCH answered #N/A": (0, xlrd.XL_CELL_ERROR, 0x2A),
            "an error of another kind": (1, xlrd.XL_CELL_ERROR, 0x24),
            "FALSE, not the engine's TRUE": (2, xlrd.XL_CELL_BOOLEAN, 0),
            "volatile: computed anew": (3, xlrd.XL_CELL_NUMBER, 7.0),
            "a text result where the error was: the .xls has no room to change it": (4, xlrd.XL_CELL_TEXT, "xy"),
            "INDEX answered #REF!": (5, xlrd.XL_CELL_ERROR, 0x17),
        }
        for what, (row, kind, value) in cells.items():
            with self.subTest(what):
                self.assertEqual((sheet.cell_type(row, 0), sheet.cell_value(row, 0)), (kind, value))
        warnings = run.messages("WARNING")
        self.assertEqual(len(warnings), 1, warnings)
        self.assertRegex(warnings[0], "^" + re.escape("文档[%s/stored.xlsx]有 1 个公式在副本里的结果和原来保存的不同（第一个："
                                                      "结果!A5，原来是 #VALUE!，副本里是 \"xy\"）" % folder))
        records = run.records()
        self.assertLess(records.index(("WARNING", warnings[0])), records.index(("INFO", log_texts.done(output))))
        self.convert_back(output, 1, "xlsx")

    def test_values_read_from_another_workbook(self):
        parts = dict(EXTERNAL)
        parts["xl/workbook.xml"] = PARTS["xl/workbook.xml"].replace(
            "</sheets>", '</sheets><externalReferences><externalReference r:id="rId2"/></externalReferences>')
        parts["xl/_rels/workbook.xml.rels"] = PARTS["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>", '<Relationship Id="rId2" Type="%s/externalLink" '
            'Target="externalLinks/externalLink1.xml"/></Relationships>' % RELS)
        sheet = SHEET[:SHEET.index("<row")] + (
            '<row r="1"><c r="A1" t="str"><f>[1]Data!A1</f><v>hello world</v></c>'
            '<c r="B1"><f>[1]Data!B1</f><v>42</v></c><c r="C1"><f>[1]Data!B1*2</f><v>84</v></c></row>'
            "</sheetData></worksheet>")
        folder = self.folder("external", [("linked.xlsx", package(sheet, parts))])
        run = self.xlconv("2\n%s\n\n" % folder)
        output = folder + "/linked.xls"
        self.assertIn(log_texts.done(output), run.messages("INFO"), run.stdout + run.stderr)
        sheet = xlrd.open_workbook(output).sheet_by_index(0)
        self.assertEqual([sheet.cell_value(0, c) for c in (1, 2)], [42.0, 84.0])
        # The .xls writer stores the text read from the other workbook as the number 0, and
        # the copy's FORMULA record has no STRING after it to take the text: told.
        self.assertEqual(len(run.messages("WARNING")), 1, run.messages("WARNING"))
        self.assertIn("（第一个：结果!A1，原来是 \"hello world\"，副本里是 0）", run.messages("WARNING")[0])


if __name__ == "__main__":
    unittest.main()
