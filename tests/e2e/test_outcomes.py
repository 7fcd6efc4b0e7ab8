"""Honest outcomes: a workbook is either converted whole or not at all, with one ERROR line
that says why; nothing in the source folder changes but the outputs."""
import os
import shutil
import unittest

import openpyxl
import xlrd
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font

import workbooks
from harness import CORPUS, XlconvTestCase, log_texts, snapshot
from fixtures import compound_file  # noqa: I100  (tests/ is on the path once harness is imported)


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


class UnreadableWorkbookTest(XlconvTestCase):
    def test_encrypted_and_damaged_workbooks_fail_in_words_and_leave_no_output(self):
        with open(os.path.join(CORPUS, "calamine", "date.xls"), "rb") as f:
            date_xls = f.read()
        with open(os.path.join(CORPUS, "xlrd", "sample.xlsx"), "rb") as f:
            sample_xlsx = f.read()
        # name: the words its one ERROR must hold, or None for a conversion
        cases = {
            "password.xls": "工作簿有密码保护",
            "cut.xls": "文件已损坏，或不是工作簿",             # a compound file cut short
            "cut-zip.xlsx": "文件已损坏，或不是工作簿",        # a ZIP package cut short
            "default-key.xls": None,                           # decrypted without a password
            "export.xls": None,                                # a web export under a .xls name
            "package.xlsx": "工作簿有密码保护",              # an encrypted .xlsx: a compound file
        }
        folder = self.folder("unreadable", [
            os.path.join(CORPUS, "xlconv", "password.xls"), os.path.join(CORPUS, "xlconv", "default-key.xls"),
            ("cut.xls", date_xls[:3000]), ("cut-zip.xlsx", sample_xlsx[:1500]),
            ("package.xlsx", compound_file({"EncryptionInfo": os.urandom(4096),
                                            "EncryptedPackage": os.urandom(8192)})),
            ("export.xls", b"<html><body><table><tr><td>1</td><td>text</td></tr></table></body></html>\n")])
        before = snapshot(folder)
        for target, choice in (("xlsx", "1"), ("xls", "2")):
            with self.subTest(target=target):
                run = self.xlconv("%s\n%s\n\n" % (choice, folder))
                errors = run.messages("ERROR")
                for name, words in cases.items():
                    if name.endswith("." + target):
                        continue  # the same type: a warning, no conversion
                    output = os.path.join(folder, name[:name.rindex(".") + 1] + target)
                    mine = [e for e in errors if os.path.join(folder, name) in e]
                    if words is None:
                        self.assertEqual(mine, [], name)
                        self.assertIn(log_texts.done(output), run.messages("INFO"), name)
                    else:
                        self.assertEqual(len(mine), 1, (name, errors))
                        self.assertIn(words, mine[0], name)
                        self.assertNotIn("0x0x", mine[0])
                        self.assertFalse(os.path.exists(output), name)
                if target == "xlsx":
                    converted = workbooks.read(os.path.join(folder, "default-key.xlsx"))
                    self.assertEqual(converted.cells, {("数据", 0, 0): ("text", "默认密钥"), ("数据", 0, 1): ("number", 42.0),
                                                       ("数据", 1, 0): ("text", "second"), ("数据", 1, 1): ("number", 84.0)})
        self.assertEqual({n: c for n, c in snapshot(folder).items() if n in before}, before)


class NameTest(XlconvTestCase):
    def test_a_name_that_is_not_utf8_converts_like_any_other(self):
        # target key, the source converted, the one skipped as the same type, the output
        for key, source, same, output in (("1", "报表.xls", "报表.xlsx", "报表_new.xlsx"),
                                          ("2", "报表.xlsx", "报表.xls", "报表_new.xls")):
            with self.subTest(output=output):
                folder = self.folder("gbk-" + key)
                # As a ZIP archive made on Windows unpacks here: the names' bytes are GBK.
                gbk = {name: os.fsdecode(os.path.join(os.fsencode(folder), name.encode("gbk")))
                       for name in (source, same, output)}
                shutil.copy(os.path.join(CORPUS, "calamine", "date.xls"), gbk["报表.xls"])
                shutil.copy(os.path.join(CORPUS, "calamine", "date_1904.xlsx"), gbk["报表.xlsx"])
                before = snapshot(folder)
                run = self.xlconv("%s\n%s\n\n" % (key, folder))
                self.assertEqual(run.messages("ERROR"), [])
                self.assertEqual(run.messages("WARNING"), [log_texts.same_type(gbk[same], same.split(".")[1])])
                self.assertIn(log_texts.started(gbk[source]), run.messages("INFO"))
                self.assertIn(log_texts.done(gbk[output]), run.messages("INFO"))
                self.assertIsNone(workbooks.first_difference(workbooks.read(gbk[source]), workbooks.read(gbk[output])))
                after = snapshot(folder)
                self.assertEqual(sorted(after), sorted(list(before) + [os.path.basename(gbk[output])]))
                self.assertEqual({n: c for n, c in after.items() if n in before}, before)


if __name__ == "__main__":
    unittest.main()
