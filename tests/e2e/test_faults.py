"""Faults and bad input: every input gets one outcome line, the other inputs still convert,
no file of the user's changes, and no engine process or temporary file outlives a run."""
import io
import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile

import openpyxl

import workbooks
from harness import BIN, CORPUS, LOG_LINE, TMP_PREFIX, XlconvTestCase, engine_processes, log_texts, snapshot
import fixtures  # noqa: I100  (tests/ is on the path once harness is imported)

SMALL = ["calamine/date.xls", "calamine/merge_cells.xls", "calamine/issues.xls", "xlrd/Formate.xls"]


def outcomes(records):
    """input path -> number of outcome lines: a same-type warning naming it, or the ERROR or
    "转换完成" line that follows its "开始转换" line (a warning of what a copy lacks is none)."""
    counts = {}
    current = None
    for level, message in records:
        if log_texts.path_in(message, log_texts.STARTED) is not None:
            current = log_texts.path_in(message, log_texts.STARTED)
            counts.setdefault(current, 0)
        elif level == "WARNING" and log_texts.same_type_path(message) is not None:
            path = log_texts.same_type_path(message)
            counts[path] = counts.get(path, 0) + 1
        elif current is not None and (level == "ERROR" or message.startswith(log_texts.DONE)):
            counts[current] += 1
    return counts


class Background:
    """xlconv running in the background, its log records collected as they arrive."""

    def __init__(self, stdin_text, tmpdir):
        self.tmpdir = tmpdir
        self.proc = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE,
                                     env=dict(os.environ, TMPDIR=tmpdir,
                                              XDG_CACHE_HOME=os.path.join(os.path.dirname(tmpdir), "cache")))
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.proc.stdin.write(stdin_text.encode())
        self.proc.stdin.close()

    def _read(self):
        for raw in self.proc.stderr:
            with self.changed:
                self.lines.append(raw.decode("utf-8").rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, text, count, timeout=120):
        deadline = time.monotonic() + timeout
        with self.changed:
            while sum(text in line for line in self.lines) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError("never saw %d x %r in %r" % (count, text, self.lines))
                self.changed.wait(left)

    def finish(self, timeout=300):
        self.proc.wait(timeout=timeout)
        self.reader.join(timeout=10)
        records = []
        for line in self.lines:
            match = LOG_LINE.match(line)
            assert match, "not a log record: %r" % line
            records.append((match.group(1), match.group(2)))
        return records


class FaultTest(XlconvTestCase):
    def many_inputs(self, name, count):
        folder = self.folder(name)
        for i in range(count):
            source = os.path.join(CORPUS, SMALL[i % len(SMALL)])
            with open(source, "rb") as f, open(os.path.join(folder, "book%02d.xls" % i), "wb") as out:
                out.write(f.read())
        return folder

    def background(self, stdin_text):
        tmpdir = tempfile.mkdtemp(prefix=TMP_PREFIX, dir=self.work)
        run = Background(stdin_text, tmpdir)
        self.addCleanup(lambda: run.proc.poll() is None and run.proc.kill())
        return run

    def assert_nothing_left(self, run, folder):
        self.assertEqual(engine_processes(run.tmpdir), [], "an engine process outlived the program")
        self.assertEqual(os.listdir(run.tmpdir), [], "the engine's temporary files remain")
        self.assertEqual([n for n in os.listdir(folder) if n.startswith(".~")], [], "a temporary save remains")

    def test_every_odd_input_gets_one_outcome(self):
        extras = [("empty.xls", b""), ("text.xlsx", b"not,a,workbook\n1,2,3\n"),
                  ("truncated.xlsx", open(os.path.join(CORPUS, "xlrd/sample.xlsx"), "rb").read()[:400])]
        for choice, target in [(1, "xlsx"), (2, "xls")]:
            with self.subTest(target=target):
                folder = self.folder("odd-" + target, workbooks.corpus_files(CORPUS, ".xls") +
                                     workbooks.corpus_files(CORPUS, ".xlsx") + extras)
                os.mkfifo(os.path.join(folder, "pipe.xls"))
                os.mkdir(os.path.join(folder, "folder.xls"))
                inputs = sorted(os.listdir(folder))
                before = snapshot(folder)
                run = self.xlconv("%d\n%s\n\n" % (choice, folder))
                self.assertEqual(outcomes(run.records()), {os.path.join(folder, n): 1 for n in inputs})
                self.assertEqual({n: c for n, c in snapshot(folder).items() if n in before}, before)
                if target == "xlsx":
                    self.assertIn("无法打开[%s/pipe.xls]：不是普通文件" % folder, run.messages("ERROR"))

    def test_a_source_gone_at_its_turn_fails_in_words(self):
        # A name listed with the folder whose file is no longer there when its turn comes, as
        # a file moved or deleted meanwhile is: a link to nothing.
        folder = self.folder("gone", [os.path.join(CORPUS, "calamine", "date.xls")])
        os.symlink(os.path.join(folder, "moved-away.xls"), os.path.join(folder, "gone.xls"))
        run = self.xlconv("1\n%s\n\n" % folder)
        gone = os.path.join(folder, "gone.xls")
        self.assertEqual(run.messages("ERROR"), ["找不到[%s]：这个文件已经不在了（被移走或删除了），没有转换："
                                                 "请确认它现在的位置后再转换（No such file or directory）" % gone])
        self.assertEqual(outcomes(run.records()), {gone: 1, os.path.join(folder, "date.xls"): 1})
        self.assertEqual(sorted(os.listdir(folder)), ["date.xls", "date.xlsx", "gone.xls"])

    def test_killed_engine_fails_only_the_current_input(self):
        folder = self.many_inputs("killed", 16)
        run = self.background("1\n%s\n\n" % folder)
        run.wait_for(log_texts.STARTED, 4)
        for pid in engine_processes(run.tmpdir):
            os.kill(pid, signal.SIGKILL)
        records = run.finish()
        errors = [m for level, m in records if level == "ERROR"]
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("引擎已退出", errors[0])
        done = [m for level, m in records if m.startswith(log_texts.DONE)]
        self.assertEqual(len(done), 15)
        self.assert_nothing_left(run, folder)

    def test_interrupt_ends_the_engine_and_leaves_no_partial_output(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number):
                folder = self.many_inputs("interrupted-%d" % signal_number, 16)
                run = self.background("1\n%s\n\n" % folder)
                run.wait_for(log_texts.STARTED, 3)
                run.proc.send_signal(signal_number)
                run.finish(timeout=60)
                self.assertEqual(run.proc.returncode, -signal_number)
                self.assert_nothing_left(run, folder)
                for name in os.listdir(folder):
                    if name.endswith(".xlsx"):
                        self.assertEqual(workbooks.kind_of(os.path.join(folder, name)), "xlsx")
                        workbooks.read(os.path.join(folder, name))  # complete, readable

    def test_only_outputs_and_own_temporary_saves_ever_appear(self):
        # Watched while the run goes on: a file the engine writes beside a save and removes
        # again (a lock file, its own scratch copy) would remain after an interrupted run.
        folder = self.many_inputs("watched", 12)
        sources = set(os.listdir(folder))
        run = self.background("1\n%s\n\n" % folder)
        seen = set()
        while run.proc.poll() is None:
            seen.update(os.listdir(folder))
            time.sleep(0.002)
        run.finish()
        outputs = {name[:-len(".xls")] + ".xlsx" for name in sources}
        others = {n for n in seen - sources - outputs if not n.startswith(".~xlconv-")}
        self.assertEqual(others, set())
        self.assertEqual(set(os.listdir(folder)), sources | outputs)

    def test_two_programs_on_one_folder_never_overwrite(self):
        folder = self.many_inputs("shared", 12)
        runs = [self.background("1\n%s\n\n" % folder) for _ in range(2)]
        written = []
        for run in runs:
            records = run.finish()
            for level, message in records:
                self.assertTrue(level != "ERROR" or "已存在" in message, message)
            written += [m for level, m in records if m.startswith(log_texts.DONE)]
        for run in runs:  # only once both have ended: each keeps a folder of its own there
            self.assert_nothing_left(run, folder)
        # Each output path was written by one of the two programs only.
        self.assertEqual(len(written), len(set(written)))
        for message in written:
            output = log_texts.path_in(message, log_texts.DONE)
            self.assertEqual(workbooks.kind_of(output), "xlsx")


class DamagedFileTest(XlconvTestCase):
    """Damage the engine would read past in silence (a blank or partial copy) or spend
    minutes on: refused before any engine sees the file."""

    def convert_each_way(self, folder):
        """The log records of a run to .xlsx, then of one to .xls, over folder."""
        return [r for choice in (1, 2) for r in self.xlconv("%d\n%s\n\n" % (choice, folder)).records()]

    def conversion_of(self, records, source):
        """The records from source's "开始转换" line to its outcome."""
        begin = records.index(("INFO", log_texts.started(source)))
        for at in range(begin + 1, len(records)):
            if records[at][0] == "ERROR" or records[at][1].startswith(log_texts.DONE):
                return records[begin:at + 1]
        raise AssertionError("no outcome for %s in %r" % (source, records))

    def assert_one_error_each(self, folder, cases, records, opening="：文件已损坏"):
        """cases: input name -> the words its one ERROR holds after its opening; nothing else
        in folder after."""
        self.assertEqual(outcomes(records), {os.path.join(folder, name): 2 for name in cases})  # and a same-type skip
        for name, words in cases.items():
            with self.subTest(name=name):
                source = os.path.join(folder, name)
                conversion = self.conversion_of(records, source)
                self.assertEqual(len(conversion), 2, conversion)
                self.assertIn("无法打开[%s]%s" % (source, opening), conversion[1][1])
                self.assertIn(words, conversion[1][1])
        self.assertEqual(sorted(os.listdir(folder)), sorted(cases), "an output or a temporary file remains")

    def test_damaged_workbooks_fail_with_one_error_and_leave_nothing(self):
        xls = os.path.join(CORPUS, "xlrd", "profiles.xls")
        xlsx = os.path.join(CORPUS, "calamine", "issues.xlsx")
        one_sheet = os.path.join(CORPUS, "xlrd", "sample.xlsx")
        sheet = "xl/worksheets/sheet1.xml"
        # name: (bytes, the words its ERROR must hold)
        cases = {
            "chain-back.xls": (fixtures.broken_chain(xls, "Workbook", 5, "first"), "Workbook 流不完整"),
            "chain-to-itself.xls": (fixtures.broken_chain(xls, "Workbook", 5, "itself"), "Workbook 流不完整"),
            "chain-past-end.xls": (fixtures.broken_chain(xls, "Workbook", 5, 100000), "Workbook 流不完整"),
            "chain-cut.xls": (fixtures.broken_chain(xls, "Workbook", 5, fixtures.END_OF_CHAIN), "Workbook 流不完整"),
            # The only sheet: damage to some sheets of several converts the others.
            "sheet-crc.xlsx": (fixtures.damaged_part(one_sheet, sheet, crc_flip=1), sheet),
            "sheet-past-its-size.xlsx": (fixtures.damaged_part(one_sheet, sheet, size=100), sheet),
            "miscounted.xlsx": (fixtures.miscounted_package(xlsx, -1), "目录已损坏"),
            "rows-past-2-gib.xlsx": (fixtures.package_with_rows_past(2049), "超过 2 GB"),
        }
        folder = self.folder("damaged", [(name, data) for name, (data, _) in cases.items()])
        before = snapshot(folder)
        records = self.convert_each_way(folder)
        self.assert_one_error_each(folder, {name: words for name, (_, words) in cases.items()}, records)
        self.assertEqual(snapshot(folder), before)

    def test_files_of_zeros_fail_at_once(self):
        folder = self.folder("zeros")
        for name in ("zeros.xls", "zeros.xlsx"):
            with open(os.path.join(folder, name), "wb") as f:
                f.truncate(2 << 30)  # sparse: no disk
        records = self.convert_each_way(folder)
        self.assert_one_error_each(folder, {"zeros.xls": "空字节", "zeros.xlsx": "空字节"}, records)

    def test_damaged_properties_convert_with_one_warning(self):
        xls = os.path.join(CORPUS, "xlrd", "profiles.xls")
        xlsx = os.path.join(CORPUS, "calamine", "issues.xlsx")
        # name: (bytes, the workbook whose cells it holds, the words of its WARNING)
        cases = {
            "summary.xls": (fixtures.broken_chain(xls, "\x05SummaryInformation", 1, "first"), xls,
                            "SummaryInformation"),
            "properties.xlsx": (fixtures.damaged_part(xlsx, "docProps/core.xml", crc_flip=1), xlsx,
                                "docProps/core.xml"),
        }
        folder = self.folder("properties", [(name, data) for name, (data, _, _) in cases.items()])
        records = self.convert_each_way(folder)
        for name, (_, original, words) in cases.items():
            with self.subTest(name=name):
                source = os.path.join(folder, name)
                output = source[:source.rindex(".")] + (".xlsx" if name.endswith(".xls") else ".xls")
                conversion = self.conversion_of(records, source)
                self.assertEqual([level for level, _ in conversion], ["INFO", "WARNING", "INFO"], conversion)
                for words in ("文档[%s]有损坏的部分" % source, words, "单元格内容不受影响"):
                    self.assertIn(words, conversion[1][1])
                self.assertEqual(conversion[2][1], log_texts.done(output))
                self.assertIsNone(workbooks.first_difference(workbooks.read(original), workbooks.read(output)))

    def test_an_empty_file_and_a_dtd_fail_with_one_error_and_leave_nothing(self):
        nested = (b'<!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa">' +
                  b"".join(b'<!ENTITY %c "%s">' % (ord("b") + i, b"&%c;" % (ord("a") + i) * 10) for i in range(9)) +
                  b"]>")
        local = os.path.join(self.work, "secret.txt")
        with open(local, "w") as f:
            f.write("SECRET-WORDS")
        external = b'<!DOCTYPE sst [<!ENTITY x SYSTEM "file://%s">]>' % local.encode()

        def naming(entity):
            return lambda strings: strings.replace("<t>甲</t>".encode(), b"<t>&%s;</t>" % entity)
        strings = "xl/sharedStrings.xml"
        folder = self.folder("crafted", [
            ("nested.xlsx", fixtures.package_with_part_changed(fixtures.package_of_strings(nested), strings,
                                                               naming(b"j"))),
            ("external.xlsx", fixtures.package_with_part_changed(fixtures.package_of_strings(external), strings,
                                                                 naming(b"x"))),
        ])
        records = self.convert_each_way(folder)
        self.assert_one_error_each(folder, {"nested.xlsx": "部件 xl/sharedStrings.xml 里有 <!DOCTYPE 声明",
                                            "external.xlsx": "部件 xl/sharedStrings.xml 里有 <!DOCTYPE 声明"},
                                   records, "：文件里有工作簿从来不会有的内容（文档类型定义 DTD），可能是特意做出来的文件")
        empty = self.folder("empty", [("empty.xls", b""), ("empty.xlsx", b"")])
        self.assert_one_error_each(empty, {"empty.xls": "多半是没有复制完或没有下载完", "empty.xlsx": "多半是没有复制完或没有下载完"},
                                   self.convert_each_way(empty), "：文件是空的（0 字节）")

    def test_a_package_of_more_than_65535_parts_is_told_for_what_it_is(self):
        # Excel reads its ZIP64 directory; LibreOffice 7.4 finds no workbook in it.
        with zipfile.ZipFile(io.BytesIO(fixtures.package_of_strings())) as source:
            parts = [(info.filename, source.read(info)) for info in source.infolist()]
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as package:
            for name, content in parts:
                package.writestr(name, content)
            for i in range(70000):
                package.writestr("customXml/item%d.xml" % i, b"<a/>")
        folder = self.folder("many", [("many.xlsx", data.getvalue())])
        records = self.xlconv("2\n%s\n\n" % folder).records()
        source = os.path.join(folder, "many.xlsx")
        self.assertEqual(self.conversion_of(records, source)[1:],
                         [("ERROR", "无法打开[%s]：文件没有损坏，但它的压缩包是 ZIP64 格式（多半是里面的部件超过 65535 个），"
                                    "LibreOffice 读不了这种格式，没有转换：请在 Excel 里打开它另存一份后再转换，"
                                    "或在 Windows 上用 xlconv 转换" % source)])
        self.assertEqual(os.listdir(folder), ["many.xlsx"])

    def test_damage_confined_to_sheets_converts_the_others_with_one_warning(self):
        book = openpyxl.Workbook()
        book.active.title = "第1表"
        for i in range(2, 13):
            book.create_sheet("第%d表" % i)
        for i, sheet in enumerate(book.worksheets, 1):
            sheet["A1"], sheet["B2"] = "表%d" % i, i
        saved = io.BytesIO()
        book.save(saved)
        whole = saved.getvalue()
        eighth = "xl/worksheets/sheet8.xml"
        # name: (bytes, the damage its WARNING tells, the eighth sheet's cells in the copy)
        cases = {
            "deflate.xlsx": (fixtures.flipped_deflate(whole, eighth), "部件 %s 已损坏" % eighth, {}),
            # The engine keeps the cells before the break.
            "cut.xlsx": (fixtures.package_with_part_changed(whole, eighth, lambda xml: xml[:xml.index(b'<row r="2"')]),
                         "部件 %s 的 XML 不完整" % eighth, {("第8表", 0, 0): ("text", "表8")}),
        }
        folder = self.folder("sheets", [(name, data) for name, (data, _, _) in cases.items()])
        records = self.xlconv("2\n%s\n\n" % folder).records()
        for name, (_, damage, eighth_cells) in cases.items():
            with self.subTest(name=name):
                source = os.path.join(folder, name)
                output = source[:-1]
                conversion = self.conversion_of(records, source)
                self.assertEqual([level for level, _ in conversion], ["INFO", "WARNING", "INFO"], conversion)
                self.assertIn("文档[%s]的工作表[第8表]已损坏（%s" % (source, damage), conversion[1][1])
                self.assertEqual(conversion[2][1], log_texts.done(output))
                copy = workbooks.read(output)
                self.assertEqual(copy.sheets, ["第%d表" % i for i in range(1, 13)])
                for i in range(1, 13):
                    expected = eighth_cells if i == 8 else {("第%d表" % i, 0, 0): ("text", "表%d" % i),
                                                            ("第%d表" % i, 1, 1): ("number", i)}
                    self.assertEqual({k: v for k, v in copy.cells.items() if k[0] == "第%d表" % i}, expected)


if __name__ == "__main__":
    unittest.main()
