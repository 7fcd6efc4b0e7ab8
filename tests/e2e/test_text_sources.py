"""Tables that web systems export as text under an .xls name: GBK or UTF-8, comma- or
tab-separated, Excel's Unicode text; each converted by the real engine and read back with
its Chinese text, its numbers and dates as numbers, and its ID card and staff numbers as
the digits they were. Western text in Windows-1252 reads as it did before."""
import os

import workbooks
from harness import XlconvTestCase, log_texts, snapshot
from fixtures import text_table  # noqa: I100  (tests/ is on the path once harness is imported)

ROWS = [["姓名", "部门", "金额", "身份证号", "工号", "入职日期", "备注"],
        ["张三", "销售部", "1234.5", "110101199003071234", "007", "2024/1/5", '说"好"的'],
        ["李四", "财务部, 二组", "42", "11010119900307123X", "0123", "2024-01-06", "两行\n备注"]]
DATES = {"2024/1/5": 45296.0, "2024-01-06": 45297.0}  # as serial numbers of the 1900 system
NUMBERS = {"1234.5", "42"}
WESTERN = [["Name", "City", "Note"], ["Müller", "Köln", "café"], ["Øst", "Zürich", "naïve, très"]]


def expected_cells(sheet, rows):
    cells = {}
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            if text in DATES:
                cells[(sheet, r, c)] = ("number", DATES[text])
            elif text in NUMBERS:
                cells[(sheet, r, c)] = ("number", float(text))
            else:
                cells[(sheet, r, c)] = ("text", text)
    return cells


class TextSourceTest(XlconvTestCase):
    def test_text_exports_read_as_their_chinese_text_both_ways(self):
        # source name: bytes; each sheet is named after its file. A folder run takes the .xls
        # names; the .csv is typed as a path of its own, for the .xls writer.
        sources = {
            "逗号分隔_GBK.xls": text_table(ROWS, ",", "gbk"),
            "逗号分隔_UTF-8.xls": text_table(ROWS, ",", "utf-8"),
            "逗号分隔_BOM.xls": text_table(ROWS, ",", "utf-8", b"\xef\xbb\xbf"),
            "制表符分隔_GBK.xls": text_table(ROWS, "\t", "gbk"),
            "Unicode 文本.xls": text_table(ROWS, "\t", "utf-16-le", b"\xff\xfe"),
            "western.xls": text_table(WESTERN, ",", "cp1252"),
            "导出.csv": text_table(ROWS, ",", "gbk"),
        }
        for choice, target in (("1", "xlsx"), ("2", "xls")):
            with self.subTest(target=target):
                mine = {name: data for name, data in sources.items() if name.endswith(".csv") == (target == "xls")}
                folder = self.folder("to-" + target, list(mine.items()))
                before = snapshot(folder)
                typed = os.path.join(folder, "导出.csv") if target == "xls" else folder
                run = self.xlconv("%s\n%s\n\n" % (choice, typed))
                self.assertEqual(run.messages("ERROR"), [])
                for name in mine:
                    stem = os.path.splitext(name)[0]
                    output = os.path.join(folder, stem + "." + target)
                    self.assertIn(log_texts.done(output), run.messages("INFO"), name)
                    converted = workbooks.read(output)
                    self.assertEqual(converted.sheets, [stem], name)
                    self.assertEqual(converted.cells, expected_cells(stem, WESTERN if stem == "western" else ROWS),
                                     name)
                self.assertEqual({n: c for n, c in snapshot(folder).items() if n in before}, before)
