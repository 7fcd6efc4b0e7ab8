"""What a copy lacks is told: one WARNING a kind between a workbook's start and its outcome,
each checked against the real output; a workbook without such features gets none."""
import os
import struct
import unittest
import zipfile

import olefile
import openpyxl
import xlrd
from openpyxl.formatting.rule import CellIsRule, DataBarRule
from openpyxl.styles import Font
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.table import Table

from harness import CORPUS, XlconvTestCase, log_texts
# tests/ is on the path once harness is imported.
from fixtures import patched_sheet_list, records, wps_cell_pictures_xls, wps_cell_pictures_xlsx  # noqa: I100


class LossesTest(XlconvTestCase):
    def run_folder(self, choice, folder):
        run = self.xlconv("%d\n%s\n" % (choice, folder))
        return run.messages("WARNING"), [m for _, m in run.records()]

    def lines_of(self, messages, source, target):
        """The messages between the workbook's start and its outcome, which must be its done line."""
        start = messages.index(log_texts.started(source))
        end = messages.index(log_texts.done(target), start)
        return [log_texts.lost(m) for m in messages[start + 1:end]]

    def test_xls_to_xlsx(self):
        folder = self.folder("xls", [os.path.join(CORPUS, "calamine", name) for name in
                                     ("issues.xls", "any_sheets.xls", "date.xls")])
        patched_sheet_list(os.path.join(CORPUS, "calamine", "any_sheets.xls"), os.path.join(folder, "macro.xls"), 0, 5, 1)
        _, messages = self.run_folder(1, folder)
        at = lambda name: os.path.join(folder, name)  # noqa: E731
        self.assertEqual(self.lines_of(messages, at("issues.xls"), at("issues.xlsx")),
                         [(at("issues.xls"), "xlsx", "VBA 宏", "1 个模块，1 个过程")])
        # A VBA project of empty sheet modules loses nothing and is not named.
        self.assertEqual(self.lines_of(messages, at("any_sheets.xls"), at("any_sheets.xlsx")),
                         [(at("any_sheets.xls"), "xlsx", "工作表的深度隐藏状态", "VeryHidden"),
                          (at("any_sheets.xls"), "xlsx", "图表工作表", "Chart")])
        self.assertEqual(self.lines_of(messages, at("macro.xls"), at("macro.xlsx"))[0],
                         (at("macro.xls"), "xlsx", "Excel 4.0 宏表", "Visible"))
        self.assertEqual(self.lines_of(messages, at("date.xls"), at("date.xlsx")), [])

        # What was said is what the copies lack.
        with zipfile.ZipFile(at("issues.xlsx")) as package:
            self.assertFalse([n for n in package.namelist() if "vba" in n.lower()])
        with zipfile.ZipFile(at("any_sheets.xlsx")) as package:
            names = package.namelist()
            workbook = package.read("xl/workbook.xml").decode()
        self.assertFalse([n for n in names if n.startswith("xl/chartsheets/")])
        self.assertNotIn("veryHidden", workbook)
        with zipfile.ZipFile(at("macro.xlsx")) as package:
            self.assertFalse([n for n in package.namelist() if "macrosheet" in n.lower()])

    def test_names_that_are_cells_in_xlsx(self):
        # SW1 is a cell of LibreOffice's own grid too, XFD1048576 only of .xlsx's; Rate is no cell.
        folder = self.folder("names", [os.path.join(CORPUS, "xlconv", "cell-names.xls")])
        source, target = os.path.join(folder, "cell-names.xls"), os.path.join(folder, "cell-names.xlsx")
        _, messages = self.run_folder(1, folder)
        start = messages.index(log_texts.started(source))
        self.assertEqual(messages[start + 1:messages.index(log_texts.done(target), start)], [
            "文档[%s]保存为 xlsx 后会丢失：在 xlsx 里是单元格地址的名称（SW1 等 2 个）：Excel 会在名称前加 _"
            "（SW1 变成 _SW1），用到它们的公式随之改变" % source])

        # LibreOffice writes the names and the formulas as they are: in .xlsx, cell addresses.
        book = openpyxl.load_workbook(target)
        self.assertEqual(sorted((n.name, n.attr_text) for n in book.defined_names.definedName),
                         [("Rate", "名称!$A$3"), ("SW1", "名称!$A$1"), ("XFD1048576", "名称!$A$2")])
        self.assertEqual([row[1].value for row in book["名称"].iter_rows()], ["=SW1*2", "=XFD1048576+1", "=Rate*SW1"])

    def test_xlsx_to_xls(self):
        folder = self.folder("xlsx")
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "数据"
        for row in range(1, 11):
            sheet.cell(row, 1, row)
            sheet.cell(row, 2, row)
        sheet.conditional_formatting.add("A1:A10", DataBarRule(start_type="min", end_type="max", color="FF638EC6"))
        for value in range(4):
            sheet.conditional_formatting.add("B1:B10", CellIsRule(operator="equal", formula=[str(value)],
                                                                  font=Font(bold=True)))
        sheet.freeze_panes = "A2"
        sheet["C1"] = '=_xlfn.CONCAT("a","b")'
        sheet["C2"] = "=SUM(" + ",".join(["1"] * 31) + ")"
        book.defined_names.append(DefinedName("Big", attr_text="数据!$A$1:$A$70000"))
        tables = book.create_sheet("表")
        tables.append(["h1", "h2"])
        tables.append([1, 2])
        tables.add_table(Table(displayName="T1", ref="A1:B2"))
        book.save(os.path.join(folder, "features.xlsx"))
        plain = openpyxl.Workbook()
        plain.active["A1"] = "=SUM(1,2)"
        plain.save(os.path.join(folder, "plain.xlsx"))

        _, messages = self.run_folder(2, folder)
        at = lambda name: os.path.join(folder, name)  # noqa: E731
        source = at("features.xlsx")
        self.assertEqual(self.lines_of(messages, source, at("features.xls")), [
            (source, "xls", "引用超出 xls 行列范围的名称", "Big"),
            (source, "xls", "Excel 97-2003 没有的函数", "数据，1 处"),
            (source, "xls", "参数超过 30 个的函数", "数据，1 处"),
            (source, "xls", "数据条条件格式", "数据，1 处"),
            (source, "xls", "规则超过三条的条件格式区域", "数据，1 处"),
            (source, "xls", "表格", "表，1 处"),
        ])
        self.assertEqual(self.lines_of(messages, at("plain.xlsx"), at("plain.xls")), [])

        # The copy holds no conditional format rule and no table (FEAT11); its pane is frozen.
        found = records(at("features.xls"))
        kinds = {kind for _, kind, _ in found}
        self.assertNotIn(0x01B1, kinds)
        self.assertNotIn(0x087A, kinds)
        self.assertNotIn(0x0872, kinds)
        window = [data for sheet_index, kind, data in found if kind == 0x023E and sheet_index == 0]
        self.assertTrue(struct.unpack_from("<H", window[0])[0] & 0x0008)

    def test_wps_pictures_in_cells_both_ways(self):
        # WPS's pictures in cells: the .xlsx's cells that show one, the .xls's pictures in its
        # stream; neither copy holds them.
        folder = self.folder("wps")
        xlsx, xls = os.path.join(folder, "商品.xlsx"), os.path.join(folder, "台账.xls")
        wps_cell_pictures_xlsx(xlsx, {"商品": ["B2", "B3"], "备注": ["C5"]})
        wps_cell_pictures_xls(os.path.join(CORPUS, "xlrd", "Formate.xls"), xls, 3)
        _, to_xls = self.run_folder(2, folder)
        _, to_xlsx = self.run_folder(1, folder)
        advice = ("：副本里没有这些图片，原来显示图片的单元格只剩公式 DISPIMG 的文字或错误值；要保留图片，"
                  "请先在 WPS 里右键图片，选“切换为浮动图片”，保存后再转换")
        self.assertEqual(self.lines_of(to_xls, xlsx, xlsx[:-1]), [
            (xlsx, "xls", "Excel 97-2003 没有的函数", "商品 等 2 个工作表，3 处"),
            (xlsx, "xls", "WPS 嵌入单元格的图片", "商品 等 2 个工作表，3 张")])
        self.assertIn("文档[%s]保存为 xls 后会丢失：WPS 嵌入单元格的图片（商品 等 2 个工作表，3 张）%s" % (xlsx, advice), to_xls)
        self.assertEqual(self.lines_of(to_xlsx, xls, xls + "x"), [(xls, "xlsx", "WPS 嵌入单元格的图片", "3 张")])

        with olefile.OleFileIO(xlsx[:-1]) as ole:
            self.assertFalse([s for s in ole.listdir(streams=True, storages=True) if "ETCellImageData" in s])
        # The fixture's formulas store no result (WPS stores the formula's text): an error.
        self.assertEqual(xlrd.open_workbook(xlsx[:-1]).sheet_by_name("商品").cell(1, 1).ctype, xlrd.XL_CELL_ERROR)
        with zipfile.ZipFile(xls + "x") as package:
            self.assertFalse([n for n in package.namelist() if "cellimage" in n.lower() or "media" in n])


if __name__ == "__main__":
    unittest.main()
