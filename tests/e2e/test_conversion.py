"""Real conversions through the private LibreOffice instance, checked with independent
readers: outputs land where they should, hold the sources' sheets and values, and nothing
of the user's changes."""
import os
import re
import shutil
import unittest
import zipfile

import openpyxl
import xlrd
from openpyxl.styles import Font

import workbooks
from harness import CORPUS, PAUSE, XlconvTestCase, log_texts, snapshot

# Values the engine itself changes, by direction: file -> (first differing place, why).
ENGINE_CHANGES = {
    "xlsx": {
        "any_sheets.xls": ("sheets", "the engine has no chart sheets: it keeps the chart on a worksheet"),
        "biff4_no_format_no_window2.xls": ("sheets", "BIFF4 stores no sheet name; the reader calls it 'Sheet 1'"),
        "stored-results.xls": ("结果!A5", "a volatile formula is computed anew on opening, as Excel does"),
    },
    "xls": {
        "any_sheets.xlsx": ("sheets", "the engine has no chart sheets: it keeps the chart on a worksheet"),
    },
}


class ConversionTest(XlconvTestCase):
    def convert_corpus(self, extension, choice, target):
        sources = workbooks.corpus_files(CORPUS, extension)
        self.assertTrue(sources, "no corpus files found under " + CORPUS)
        folder = self.folder("corpus", sources)
        before = snapshot(folder)
        run = self.xlconv("%s\n%s\n\n" % (choice, folder))
        self.assertTrue(run.stdout.endswith(PAUSE + "\n1:->xlsx\n2:->xls\n\n转换类型:\n"))

        infos = run.messages("INFO")
        errors = run.messages("ERROR")
        after = snapshot(folder)
        self.assertEqual({n: after[n] for n in before}, before, "a source file changed")
        outputs = set()
        for name in sorted(before):
            source = os.path.join(folder, name)
            output = os.path.join(folder, name[: -len(extension)] + "." + target)
            with self.subTest(workbook=name):
                self.assertIn(log_texts.started(source), infos)
                if log_texts.done(output) not in infos:
                    self.assertTrue(any(source in e for e in errors), "no outcome line for " + name)
                    continue
                outputs.add(os.path.basename(output))
                self.assertEqual(workbooks.kind_of(output), target)
                self.check_values(name, source, output, target)
        self.assertEqual(set(after) - set(before), outputs, "files other than the outputs appeared")
        return run

    def check_values(self, name, source, output, target):
        try:
            original = workbooks.read(source)
        except Exception:  # the reader cannot read it: nothing to compare against
            return
        difference = workbooks.first_difference(original, workbooks.read(output))
        known = ENGINE_CHANGES[target].get(name)
        if known is None:
            self.assertIsNone(difference)
        else:
            self.assertIsNotNone(difference, "%s now converts faithfully: drop it from the list" % name)
            self.assertTrue(difference.startswith(known[0]), "%s: %s (expected %s)" % (name, difference, known))

    def test_folder_of_xls_becomes_xlsx(self):
        self.convert_corpus(".xls", 1, "xlsx")

    def test_folder_of_xlsx_becomes_xls(self):
        self.convert_corpus(".xlsx", 2, "xls")

    def test_damaged_input_fails_alone(self):
        good = os.path.join(CORPUS, "calamine", "date_1904.xlsx")
        with open(good, "rb") as f:
            truncated = f.read()[:300]
        folder = self.folder("damaged", [good, ("broken.xlsx", truncated)])
        run = self.xlconv("2\n%s\n\n" % folder)
        errors = run.messages("ERROR")
        self.assertEqual(len(errors), 1)
        self.assertIn(os.path.join(folder, "broken.xlsx"), errors[0])
        self.assertIn(log_texts.done(os.path.join(folder, "date_1904.xls")), run.messages("INFO"))
        self.assertEqual(sorted(os.listdir(folder)), ["broken.xlsx", "date_1904.xls", "date_1904.xlsx"])

    def test_single_file_with_awkward_name(self):
        folder = self.folder("单个 文件 #1")
        name = "报表 #2 100%% 'q' \"x\"" + ".xls"
        shutil.copy(os.path.join(CORPUS, "calamine", "date.xls"), os.path.join(folder, name))
        run = self.xlconv("1\n%s\n\n" % os.path.join(folder, name))
        output = os.path.join(folder, name[:-4] + ".xlsx")
        self.assertEqual(run.messages("ERROR"), [])
        self.assertIn(log_texts.done(output), run.messages("INFO"))
        self.assertIsNone(workbooks.first_difference(workbooks.read(os.path.join(folder, name)),
                                                     workbooks.read(output)))

    def test_taken_names_are_never_overwritten(self):
        theirs = b"the user's own a.xlsx"
        folder = self.folder("taken", [os.path.join(CORPUS, "calamine", "date.xls"), ("date.xlsx", theirs)])
        run = self.xlconv("1\n%s\n\n" % folder)
        self.assertIn(log_texts.same_type(folder + "/date.xlsx", "xlsx"), run.messages("WARNING"))
        self.assertIn(log_texts.done(folder + "/date_new.xlsx"), run.messages("INFO"))
        first = snapshot(folder)
        self.assertEqual(first["date.xlsx"], theirs)

        # Both names are taken now: the run refuses to save rather than replace date_new.xlsx.
        run = self.xlconv("1\n%s\n\n" % folder)
        errors = run.messages("ERROR")
        self.assertEqual(len(errors), 1)
        self.assertIn("%s/date_new.xlsx" % folder, errors[0])
        self.assertIn("已存在", errors[0])
        self.assertEqual(snapshot(folder), first)

    def test_file_links_stay_relative_to_the_copys_folder(self):
        folder = self.folder("links")
        book = openpyxl.Workbook()
        targets = ["Book1.xlsx", "sub/Other.xls", "../up.xlsx", "https://example.com/a"]
        for row, target in enumerate(targets, 1):
            book.active.cell(row, 1, "link %d" % row).hyperlink = target
        book.save(os.path.join(folder, "links.xlsx"))
        # There and back, with the first source moved aside: a link that gained a folder in
        # either direction shows in the last copy.
        run = self.xlconv("2\n%s\n\n" % os.path.join(folder, "links.xlsx"))
        self.assertIn(log_texts.done(os.path.join(folder, "links.xls")), run.messages("INFO"))
        os.rename(os.path.join(folder, "links.xlsx"), os.path.join(folder, "first.xlsx"))
        run = self.xlconv("1\n%s\n\n" % os.path.join(folder, "links.xls"))
        self.assertIn(log_texts.done(os.path.join(folder, "links.xlsx")), run.messages("INFO"))
        back = openpyxl.load_workbook(os.path.join(folder, "links.xlsx")).active
        self.assertEqual([back.cell(row, 1).hyperlink.target.rstrip("/") for row in range(1, 5)], targets)
        self.assertEqual(sorted(os.listdir(folder)), ["first.xlsx", "links.xls", "links.xlsx"])

    def test_a_cell_keeps_its_one_font_whatever_script_its_text_is_in(self):
        folder = self.folder("fonts")
        book = openpyxl.Workbook()
        cells = {  # cell: text, font given (None: the workbook's default), font expected
            "A1": ("中文文字", Font(name="微软雅黑", size=12), ("微软雅黑", 12, 400)),
            "B1": ("Latin", Font(name="微软雅黑", size=12), ("微软雅黑", 12, 400)),
            "C1": ("混合 text", Font(name="宋体", size=14, bold=True), ("宋体", 14, 700)),
            "D1": ("默认字体", None, ("Calibri", 11, 400)),
        }
        for at, (text, font, _) in cells.items():
            book.active[at] = text
            if font:
                book.active[at].font = font
        book.save(os.path.join(folder, "fonts.xlsx"))
        run = self.xlconv("2\n%s\n\n" % os.path.join(folder, "fonts.xlsx"))
        self.assertIn(log_texts.done(os.path.join(folder, "fonts.xls")), run.messages("INFO"))
        copy = xlrd.open_workbook(os.path.join(folder, "fonts.xls"), formatting_info=True)
        sheet = copy.sheet_by_index(0)
        for column, (at, (text, _, expected)) in enumerate(cells.items()):
            font = copy.font_list[copy.xf_list[sheet.cell_xf_index(0, column)].font_index]
            self.assertEqual((sheet.cell_value(0, column), font.name, font.height / 20, font.weight),
                             (text,) + expected, at)

    def test_each_run_of_a_formatted_text_keeps_its_font_both_ways(self):
        # A text of two runs in Chinese fonts: the writers take each run's font of the script
        # its text is in, which the imports leave as the engine's default.
        from test_cached_results import PARTS
        parts = dict(PARTS)
        runs = [("粗体宋体", "宋体", 12, True), ("黑体文字", "黑体", 11, False), ("Latin 宋体", "宋体", 9, False)]
        parts["xl/sharedStrings.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
            '2006/main" count="1" uniqueCount="1"><si>' +
            "".join('<r><rPr>%s<sz val="%d"/><rFont val="%s"/><charset val="134"/></rPr><t>%s</t></r>'
                    % ("<b/>" if bold else "", size, font, text) for text, font, size, bold in runs) + "</si></sst>")
        parts["xl/worksheets/sheet1.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/'
            'spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>')
        parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>", '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/'
            '2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
            "</Types>", '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
            'officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        folder = self.folder("runs")
        with zipfile.ZipFile(os.path.join(folder, "runs.xlsx"), "w", zipfile.ZIP_DEFLATED) as package:
            for name, text in parts.items():
                package.writestr(name, text)
        run = self.xlconv("2\n%s\n\n" % os.path.join(folder, "runs.xlsx"))
        self.assertIn(log_texts.done(os.path.join(folder, "runs.xls")), run.messages("INFO"))
        copy = xlrd.open_workbook(os.path.join(folder, "runs.xls"), formatting_info=True)
        runlist = copy.sheet_by_index(0).rich_text_runlist_map[(0, 0)]
        fonts = [copy.font_list[index] for _, index in runlist]
        self.assertEqual([(f.name, f.height / 20, f.weight) for f in fonts],
                         [(font, size, 700 if bold else 400) for _, font, size, bold in runs])

        back = self.folder("runs-back", [os.path.join(folder, "runs.xls")])
        run = self.xlconv("1\n%s\n\n" % back)
        self.assertIn(log_texts.done(os.path.join(back, "runs.xlsx")), run.messages("INFO"))
        with zipfile.ZipFile(os.path.join(back, "runs.xlsx")) as package:
            strings = package.read("xl/sharedStrings.xml").decode("utf-8")
        self.assertEqual(re.findall(r'<rFont val="([^"]*)"', strings), [font for _, font, _, _ in runs])

    def test_unstyled_cells_of_a_package_without_cell_styles_keep_its_first_font(self):
        folder = self.folder("unstyled")
        book = openpyxl.Workbook()
        book.active["A1"] = "plain"
        made = os.path.join(folder, "made.xlsx")
        book.save(made)
        # As programs that write workbooks often leave them: no cellStyleXfs, or those without
        # the cellStyles that name the first the Normal style.
        left_out = {"no-style-formats": b"cellStyleXfs", "no-cell-styles": b"cellStyles"}
        for name, element in left_out.items():
            with zipfile.ZipFile(made) as source, \
                    zipfile.ZipFile(os.path.join(folder, name + ".xlsx"), "w", zipfile.ZIP_DEFLATED) as package:
                for part in source.namelist():
                    data = source.read(part)
                    if part == "xl/styles.xml":
                        data = re.sub(b"<%s.*?</%s>" % (element, element), b"", data, flags=re.S)
                        self.assertNotIn(b"<%s" % element, data)
                    package.writestr(part, data)
        os.remove(made)
        run = self.xlconv("2\n%s\n\n" % folder)
        for name in left_out:
            with self.subTest(name):
                self.assertIn(log_texts.done(os.path.join(folder, name + ".xls")), run.messages("INFO"))
                copy = xlrd.open_workbook(os.path.join(folder, name + ".xls"), formatting_info=True)
                font = copy.font_list[copy.xf_list[copy.sheet_by_index(0).cell_xf_index(0, 0)].font_index]
                self.assertEqual((font.name, font.height / 20), ("Calibri", 11))

    def test_view_settings_reach_the_xls(self):
        folder = self.folder("views")
        book = openpyxl.Workbook()
        book.active["A1"] = "first"
        second = book.create_sheet("第二")
        second["A1"] = "second"
        second.freeze_panes = "B3"
        second.sheet_view.zoomScale = 150
        book.active = 1
        book.save(os.path.join(folder, "views.xlsx"))
        run = self.xlconv("2\n%s\n\n" % os.path.join(folder, "views.xlsx"))
        self.assertIn(log_texts.done(os.path.join(folder, "views.xls")), run.messages("INFO"))
        self.assertEqual(run.messages("WARNING"), [])
        copy = xlrd.open_workbook(os.path.join(folder, "views.xls"), formatting_info=True)
        first, shown = copy.sheets()
        self.assertEqual((shown.panes_are_frozen, shown.vert_split_pos, shown.horz_split_pos), (1, 1, 2))
        # With the panes, the view's other settings come along.
        self.assertEqual((shown.sheet_visible, first.sheet_visible), (1, 0), "the sheet shown on opening")
        self.assertEqual(shown.scl_mag_factor, 150)
        self.assertFalse(first.panes_are_frozen)


if __name__ == "__main__":
    unittest.main()
