"""Honest outcomes: a workbook is either converted whole or not at all, with one ERROR line
that says why; nothing in the source folder changes but the outputs."""
import os
import unittest

import openpyxl
import xlrd
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font

from harness import XlconvTestCase, log_texts, snapshot


def write_grid(path, rows, columns, formatted_at=None):
    """A workbook whose one sheet has content up to row rows and column columns (both
    1-based), and optionally a formatted cell without content at formatted_at (row, col)."""
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("数据")
    for row in range(1, rows + 1):
        values = list(range(1, columns + 1)) if row == rows else [row]
        if formatted_at and formatted_at[0] == row:
            values += [None] * (formatted_at[1] - len(values) - 1)
            styled = WriteOnlyCell(sheet)
            styled.font = Font(bold=True)
            values.append(styled)
        sheet.append(values)
    if formatted_at and formatted_at[0] > rows:
        for _ in range(rows + 1, formatted_at[0]):
            sheet.append([])
        styled = WriteOnlyCell(sheet)
        styled.font = Font(bold=True)
        sheet.append([None] * (formatted_at[1] - 1) + [styled])
    book.save(path)


class GridTest(XlconvTestCase):
    def test_only_workbooks_that_fit_the_xls_grid_are_saved_as_xls(self):
        folder = self.folder("grid")
        # name: (rows, columns, formatted cell without content), fits
        books = {
            "rows70000.xlsx": (70000, 1, None, False),
            "cols300.xlsx": (2, 300, None, False),
            "rows65536.xlsx": (65536, 1, None, True),
            "cols256.xlsx": (2, 256, None, True),
            "formatted_beyond.xlsx": (3, 2, (70001, 300), True),
            "small.xlsx": (3, 2, None, True),
        }
        for name, (rows, columns, formatted, _) in books.items():
            write_grid(os.path.join(folder, name), rows, columns, formatted)
        before = snapshot(folder)
        run = self.xlconv("2\n%s\n\n" % folder)

        errors = run.messages("ERROR")
        done = run.messages("INFO")
        for name, (rows, columns, _, fits) in books.items():
            with self.subTest(name=name):
                output = os.path.join(folder, name[:-1])
                if fits:
                    self.assertIn(log_texts.done(output), done)
                    sheet = xlrd.open_workbook(output).sheet_by_index(0)
                    self.assertEqual((sheet.nrows, sheet.ncols), (rows, columns))
                    self.assertEqual(sheet.cell_value(rows - 1, columns - 1), columns)  # the last cell came whole
                else:
                    self.assertFalse(os.path.exists(output))
                    self.assertNotIn(log_texts.done(output), done)
                    mine = [e for e in errors if output in e]
                    self.assertEqual(len(mine), 1, errors)
                    for part in ("工作表[数据]", "%d 行、%d 列" % (rows, columns), "65536 行、256 列"):
                        self.assertIn(part, mine[0])
        self.assertEqual(len(errors), 2, errors)
        self.assertEqual({n: c for n, c in snapshot(folder).items() if n in before}, before)


if __name__ == "__main__":
    unittest.main()
