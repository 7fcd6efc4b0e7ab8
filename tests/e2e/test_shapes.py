"""Workbooks of the shapes that once made the engine's steps slow or hang (many sheets with
pictures and a frozen pane, many cells in alternating formats, many formulas with text
results on formatted cells, a protected sheet of conditional formats over whole columns), and a sheet that takes its name from its file, converted for
real: each copy is whole and keeps what its source shows. Their times are measured in
bench/shapes/, not here."""
import os
import struct
import sys
import unittest

import openpyxl
import xlrd

import workbooks
from harness import XlconvTestCase, log_texts

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import heavy_shapes  # noqa: E402
from fixtures import records  # noqa: E402


def biff_record(kind, data):
    return struct.pack("<HH", kind, len(data)) + data


# An Excel 2.1 worksheet file: it stores no sheet name, so its one sheet is named after the
# file, as Excel shows it.
EXCEL2_WORKSHEET = (biff_record(0x0009, struct.pack("<HH", 2, 0x10)) +
                    biff_record(0x0003, struct.pack("<HH3sd", 0, 0, b"\0\0\0", 42.0)) +
                    biff_record(0x0004, struct.pack("<HH3sB", 1, 0, b"\0\0\0", 2) + b"hi") +
                    biff_record(0x000A, b""))


class ShapesTest(XlconvTestCase):
    def test_heavy_shapes_to_xls_keep_values_and_the_pane(self):
        folder = self.folder("shapes")
        sources = heavy_shapes.build(folder)
        run = self.xlconv("2\n%s\n\n" % folder)
        self.assertEqual(run.messages("ERROR"), [])
        self.assertEqual(run.messages("WARNING"), [])
        for source in sources:
            output = source[:-len(".xlsx")] + ".xls"
            with self.subTest(workbook=os.path.basename(source)):
                self.assertIn(log_texts.done(output), run.messages("INFO"))
                self.assertIsNone(workbooks.first_difference(workbooks.read(source), workbooks.read(output)))
        # The one frozen pane, on the fourth sheet at C3, is in the copy.
        found = records(os.path.join(folder, "pictures-and-pane.xls"))
        frozen = [sheet for sheet, kind, data in found
                  if kind == 0x023E and struct.unpack_from("<H", data)[0] & 0x0008]
        self.assertEqual(frozen, [3])
        panes = [struct.unpack_from("<HH", data) for sheet, kind, data in found if kind == 0x0041]
        self.assertEqual(panes, [(2, 2)])
        # The template stays protected, its columns open for input, its headings in their
        # Chinese fonts.
        template = os.path.join(folder, "protected-conditional-formats.xls")
        protected = [sheet for sheet, kind, data in records(template) if kind == 0x0012 and data == b"\x01\x00"]
        self.assertEqual(protected, [0])
        book = xlrd.open_workbook(template, formatting_info=True)
        sheet = book.sheet_by_index(0)
        fonts = [book.font_list[book.xf_list[sheet.cell_xf_index(row, 0)].font_index].name for row in range(3)]
        self.assertEqual(fonts, ["宋体", "黑体", "微软雅黑"])

    def test_a_sheet_named_after_its_file_keeps_the_files_name(self):
        folder = self.folder("named", [("销售 2019.xls", EXCEL2_WORKSHEET)])
        run = self.xlconv("1\n%s\n\n" % folder)
        self.assertEqual(run.messages("ERROR"), [])
        book = openpyxl.load_workbook(os.path.join(folder, "销售 2019.xlsx"))
        self.assertEqual(book.sheetnames, ["销售 2019"])
        self.assertEqual(book.active["A1"].value, 42)
        self.assertEqual(sorted(os.listdir(folder)), ["销售 2019.xls", "销售 2019.xlsx"])


if __name__ == "__main__":
    unittest.main()
