"""The Windows program under Wine, through its console and the real COM Automation path.

run-wine-tests.sh builds the program and the stand-in Excel, makes the Wine prefix and sets
XLCONV_EXE (the build under test: the shipped 32-bit one, or a 64-bit build of the same
sources where this machine runs no 32-bit program), WINE_LOADER (the Wine that runs it),
SHIPPED_EXE (the 32-bit program), STAND_IN_EXE, WINE_TEST_TMP and WINEPREFIX for these tests.
"""
import contextlib
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import log_texts  # noqa: E402
from fixtures import broken_chain, compound_file, package_marked, patched_sheet_list  # noqa: E402
from log_texts import LOG_PREFIX, MENU  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
XLCONV_EXE = os.environ["XLCONV_EXE"]
WINE_LOADER = os.environ["WINE_LOADER"]
SHIPPED_EXE = os.environ["SHIPPED_EXE"]
STAND_IN_EXE = os.environ["STAND_IN_EXE"]
WINE_TEST_TMP = os.environ["WINE_TEST_TMP"]
WINEPREFIX = os.environ["WINEPREFIX"]
JOURNAL = os.path.join(os.path.dirname(STAND_IN_EXE), "stand-in-journal.txt")

# Seconds. Every call of Wine is bounded, so that a hang fails its test instead of the whole
# run: far above the longest run (the program's 60 s bound on a call, and a fresh Excel), as a
# machine busy with other work stretches it.
WINE_CALL_LIMIT = "300"
# How long the tests wait for what they expect to happen (a journal line, text on the
# console, a program's end): Wine takes seconds to start a process on a busy machine.
EVENT_LIMIT = 240
# Once the program has ended, its job has ended every Excel it started; what remains is
# Wine's ending of processes, which a busy machine stretches. Below the two minutes after
# which a stuck stand-in gives up by itself, which would hide an Excel left running.
OUTLIVE_LIMIT = 60
STAND_IN_CLASS = "{6F0C1A52-3E47-4B8E-9C1D-2A5B7E9F4C31}"
PAUSE_PROMPT = re.compile(r"Press any key|请按任意键")
# What the program sets on Excel before any workbook, and how it opens each one: the
# answers to every question a hidden instance would otherwise wait on.
GUARDS = ["DisplayAlerts False", "AutomationSecurity 3", "EnableEvents False", "AskToUpdateLinks False"]
OPEN_ARGUMENTS = ("Open arguments UpdateLinks=0 ReadOnly=True Password=given WriteResPassword=given "
                  "IgnoreReadOnlyRecommended=True Notify=False AddToMru=False")


def windows_path(path):
    """The path as a Windows program sees a Unix path under Wine: drive Z:."""
    return "Z:" + path.replace("/", "\\")


def unix_path(path):
    """The file a Windows path of drive C: or Z: names under Wine."""
    drive, rest = path[0].upper(), path[3:].replace("\\", "/")
    return "/" + rest if drive == "Z" else os.path.join(WINEPREFIX, "drive_c", rest)


def make_folder(files, parent=None):
    """A new folder holding files (name: text)."""
    folder = tempfile.mkdtemp(dir=parent or WINE_TEST_TMP)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
            handle.write(text)
    return folder


def wine(*arguments, **options):
    return subprocess.run(["timeout", WINE_CALL_LIMIT, WINE_LOADER, *arguments], **options)


def run_program(typed, cwd=None):
    """Runs xlconv.exe with typed (lines) on redirected standard input, to end of input."""
    # Output goes to files, not pipes: the server Excel starts inherits the program's
    # streams, and a pipe would stay open as long as that server lives.
    with tempfile.TemporaryFile(dir=WINE_TEST_TMP) as stdout, \
            tempfile.TemporaryFile(dir=WINE_TEST_TMP) as stderr:
        result = wine(XLCONV_EXE, input=("\n".join(typed) + "\n").encode("utf-8"),
                      stdout=stdout, stderr=stderr, cwd=cwd or WINE_TEST_TMP)
        stdout.seek(0)
        stderr.seek(0)
        # Both streams must be UTF-8 whatever Wine's code pages are: decoding is strict.
        return result.returncode, stdout.read().decode("utf-8"), stderr.read().decode("utf-8")


class ConsoleSession:
    """xlconv.exe on a pseudo-terminal, which Wine turns into a real console for it."""

    TERMINAL_CONTROL = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\r")

    def __init__(self, cwd):
        self.master, slave = pty.openpty()
        tty.setraw(slave)  # Enter arrives as "\r", the way the console expects it
        # Wide enough that no log line wraps.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
        self.process = subprocess.Popen(["timeout", WINE_CALL_LIMIT, WINE_LOADER, XLCONV_EXE],
                                        stdin=slave, stdout=slave, stderr=slave, cwd=cwd)
        os.close(slave)
        self.shown = b""

    def text(self):
        return self.TERMINAL_CONTROL.sub("", self.shown.decode("utf-8", "replace"))

    def wait_for(self, expected, after=0):
        """Reads the console until expected (text or a pattern) shows after position after;
        the position where it ends."""
        pattern = expected if isinstance(expected, re.Pattern) else re.compile(re.escape(expected))
        deadline = time.monotonic() + EVENT_LIMIT
        while not (found := pattern.search(self.text(), after)):
            if time.monotonic() > deadline:
                raise AssertionError(f"{pattern.pattern!r} never showed; the console shows:\n{self.text()}")
            ready, _, _ = select.select([self.master], [], [], 1)
            if ready:
                try:
                    self.shown += os.read(self.master, 4096)
                except OSError:  # the program ended and took the terminal with it
                    time.sleep(0.1)
        return found.end()

    def type(self, keys):
        os.write(self.master, keys.encode("utf-8"))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        status = self.process.wait()
        os.close(self.master)
        return status


def import_registry(text):
    """Imports a .reg file into the registry views where the client's COM looks: both where
    32-bit programs run (the 32-bit regedit is one), the 64-bit one alone elsewhere."""
    with tempfile.NamedTemporaryFile("w", suffix=".reg", dir=WINE_TEST_TMP, delete=False,
                                     encoding="utf-8") as reg:
        reg.write(text)
    views = ["regedit"]
    if SHIPPED_EXE == XLCONV_EXE:
        views.append("C:\\windows\\syswow64\\regedit.exe")
    for regedit in views:
        wine(regedit, windows_path(reg.name), check=True,
             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(reg.name)


def register_stand_in():
    server = windows_path(STAND_IN_EXE).replace("\\", "\\\\")
    import_registry(
        "REGEDIT4\n\n"
        "[HKEY_CLASSES_ROOT\\Excel.Application\\CLSID]\n"
        f'@="{STAND_IN_CLASS}"\n\n'
        f"[HKEY_CLASSES_ROOT\\CLSID\\{STAND_IN_CLASS}\\LocalServer32]\n"
        f'@="{server}"\n\n'
        f"[HKEY_CLASSES_ROOT\\CLSID\\{STAND_IN_CLASS}\\ProgID]\n"
        '@="Excel.Application"\n')


def unregister_stand_in():
    import_registry(
        "REGEDIT4\n\n"
        "[-HKEY_CLASSES_ROOT\\Excel.Application]\n\n"
        f"[-HKEY_CLASSES_ROOT\\CLSID\\{STAND_IN_CLASS}]\n")


def read_journal():
    """The calls the stand-in received, one per line."""
    if not os.path.exists(JOURNAL):
        return []
    with open(JOURNAL, encoding="utf-8") as handle:
        return handle.read().splitlines()


def clear_journal():
    if os.path.exists(JOURNAL):
        os.remove(JOURNAL)


@contextlib.contextmanager
def program_in_background(typed):
    """xlconv.exe running with typed (lines) on its standard input, which stays open; killed
    at the end if it is still running."""
    program = subprocess.Popen([WINE_LOADER, XLCONV_EXE], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, cwd=WINE_TEST_TMP)
    try:
        program.stdin.write(("\n".join(typed) + "\n").encode("utf-8"))
        program.stdin.flush()
        yield program
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        program.stdin.close()


def stand_in_processes():
    """Pids of the stand-in Excel's processes in this run's Wine prefix. Another run of these
    tests on the machine (another checkout, a build of the stand-in) has processes of that
    name too: they are neither waited for nor ended here."""
    ours = b"WINEPREFIX=" + os.fsencode(WINEPREFIX)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as handle:
                if b"stand-in-excel.exe" not in handle.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as handle:
                if ours in handle.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def wait_for_journal(line, limit=EVENT_LIMIT):
    deadline = time.monotonic() + limit
    while line not in read_journal():
        if time.monotonic() > deadline:
            raise AssertionError(f"the stand-in never journaled {line!r}: {read_journal()}")
        time.sleep(0.1)


def wait_until_gone(limit):
    """True when no stand-in process is left within limit seconds."""
    deadline = time.monotonic() + limit
    while stand_in_processes():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def read_text(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def manual_xls(source, target):
    """A copy of a real .xls whose sheets' CALCMODE records (automatic) say manual."""
    with open(source, "rb") as original:
        data = original.read()
    assert b"\x0d\x00\x02\x00\x01\x00" in data
    with open(target, "wb") as out:
        out.write(data.replace(b"\x0d\x00\x02\x00\x01\x00", b"\x0d\x00\x02\x00\x00\x00"))


def manual_xlsx(source, target):
    """A copy of a real .xlsx whose workbook part's calcPr says manual."""
    with zipfile.ZipFile(source) as original, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for item in original.infolist():
            data = original.read(item)
            if item.filename == "xl/workbook.xml":
                assert data.count(b"<calcPr ") == 1
                data = data.replace(b"<calcPr ", b'<calcPr calcMode="manual" ')
            out.writestr(item, data)


class ProgramTest(unittest.TestCase):
    def assert_log_lines(self, stderr):
        for line in stderr.splitlines():
            self.assertRegex(line, LOG_PREFIX)

    def assert_one_run_on_console(self, stdout):
        """Menu, both prompts, the pause, the menu again, and the line end at end of input."""
        self.assertTrue(stdout.startswith(MENU + "转换类型:文件路径:"), stdout)
        between = stdout[len(MENU + "转换类型:文件路径:"):]
        self.assertRegex(between, PAUSE_PROMPT)
        self.assertTrue(stdout.endswith(MENU + "转换类型:\n"), stdout)

    def converted(self, typed, cwd=None):
        """Runs the program on typed, checks that it ended well and wrote log records only;
        the messages of its log lines, its ERROR lines and its whole standard error."""
        status, _, stderr = run_program(typed, cwd=cwd)
        self.assertEqual(status, 0, stderr)
        self.assert_log_lines(stderr)
        lines = [LOG_PREFIX.sub("", line) for line in stderr.splitlines()]
        errors = [line for line in stderr.splitlines() if line.startswith("[ERROR]")]
        return lines, errors, stderr

    def assert_written_by_stand_in(self, path, code):
        self.assertIn(f"format {code}\n", read_text(path))


class ShippedProgramTest(unittest.TestCase):
    # The DLLs every Windows has; the program must need nothing else (no MinGW runtime).
    WINDOWS_DLLS = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll",
                    "shell32.dll", "user32.dll"}

    def test_shipped_program_is_a_32_bit_console_program_needing_only_windows(self):
        headers = subprocess.run(["i686-w64-mingw32-objdump", "-p", SHIPPED_EXE], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        self.assertRegex(headers, r"Magic\s+010b\s+\(PE32\)")
        self.assertRegex(headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertTrue(imported)
        self.assertLessEqual(imported, self.WINDOWS_DLLS, headers)


class WithoutExcelTest(ProgramTest):
    @classmethod
    def setUpClass(cls):
        unregister_stand_in()

    def test_run_reports_the_missing_engine_once_and_still_names_the_inputs(self):
        folder = make_folder({"a.xlsx": "x", "b.xls": "x", "c.xlsx": "x"})
        status, stdout, stderr = run_program(["1", windows_path(folder), ""])
        self.assertEqual(status, 0, stderr)
        self.assert_one_run_on_console(stdout)
        self.assert_log_lines(stderr)
        errors = [line for line in stderr.splitlines() if line.startswith("[ERROR]")]
        self.assertEqual(len(errors), 1, stderr)
        self.assertRegex(errors[0], r"\] \S.*Excel\.Application.*0x800401F3")
        for name in ("a.xlsx", "c.xlsx"):
            self.assertIn("] " + log_texts.same_type(f"{windows_path(folder)}\\{name}", "xlsx") + "\n", stderr)
        self.assertNotIn(log_texts.STARTED, stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "b.xlsx")))


    def test_device_names_are_neither_folder_nor_file(self):
        for device in ("NUL", "CON", "COM1"):
            with self.subTest(device=device):
                status, _, stderr = run_program(["2", device, ""])
                self.assertEqual(status, 0, stderr)
                self.assertEqual([LOG_PREFIX.sub("", line) for line in stderr.splitlines()][1:],
                                 ["不是文件夹，也不是文件"])


class WithStandInExcelTest(ProgramTest):
    @classmethod
    def setUpClass(cls):
        register_stand_in()

    def setUp(self):
        clear_journal()

    def mark_stand_in(self, name):
        """Puts a file of that name beside the stand-in's executable, for this test only."""
        marker = os.path.join(os.path.dirname(STAND_IN_EXE), name)
        with open(marker, "w"):
            pass
        self.addCleanup(os.remove, marker)

    def tearDown(self):
        # Whatever the case, no Excel outlives the program.
        self.assertTrue(wait_until_gone(OUTLIVE_LIMIT), "a stand-in Excel outlived the program")

    def test_folder_conversions(self):
        # target key, the folder's files, outputs written (name: code), damaged, same type
        cases = [
            ("1", {"a.xls": "a", "b.xls": "b", "c.xlsx": "c", "d.xls": "DAMAGED", "e.xls": "e"},
             {"a.xlsx": 51, "b.xlsx": 51, "e.xlsx": 51}, ["d.xls"], ["c.xlsx"]),
            ("2", {"f.xlsx": "f", "g.xls": "g"}, {"f.xls": 56}, [], ["g.xls"]),
        ]
        for key, files, outputs, damaged, same_type in cases:
            with self.subTest(key=key, files=sorted(files)):
                clear_journal()
                # Chinese and a space in the folder's name travel through stdin, the file
                # system's wide API and Automation's BSTRs.
                parent = make_folder({})
                folder = os.path.join(parent, "工作簿 一")
                os.mkdir(folder)
                for name, text in files.items():
                    with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
                        handle.write(text)
                where = windows_path(folder)
                status, stdout, stderr = run_program([key, where, ""])
                self.assertEqual(status, 0, stderr)
                self.assert_one_run_on_console(stdout)
                self.assert_log_lines(stderr)
                lines = [LOG_PREFIX.sub("", line) for line in stderr.splitlines()]

                for name, code in outputs.items():
                    self.assertIn(log_texts.done(f"{where}\\{name}"), lines)
                    self.assert_written_by_stand_in(os.path.join(folder, name), code)
                for name in same_type:
                    self.assertIn(log_texts.same_type(f"{where}\\{name}", "xlsx" if key == "1" else "xls"), lines)
                errors = [line for line in stderr.splitlines() if line.startswith("[ERROR]")]
                self.assertEqual(len(errors), len(damaged), stderr)
                for name, error in zip(damaged, errors):
                    self.assertIn(f"{where}\\{name}", error)
                    self.assertIn("无法打开：damaged", error)

                # Each start is answered by its own outcome, so a failure stops nothing after it.
                starts = [i for i, line in enumerate(lines) if line.startswith(log_texts.STARTED)]
                self.assertEqual(len(starts), len(outputs) + len(damaged))
                for i in starts:
                    source = log_texts.path_in(lines[i], log_texts.STARTED)
                    self.assertTrue(source.startswith(where + "\\"), source)
                    outcome = lines[i + 1]
                    if os.path.basename(source.replace("\\", "/")) in damaged:
                        self.assertTrue(outcome.startswith("Excel.Application.Workbooks.Open"), outcome)
                    else:
                        self.assertTrue(outcome.startswith(log_texts.DONE), outcome)

                journal = read_journal()
                self.assertEqual(journal[:len(GUARDS) + 1], GUARDS + ["Visible False"])
                self.assertEqual(journal[-1], "Quit")
                opened = [line for line in journal if line.startswith("Open ") and not line.startswith("Open arguments")]
                closed = [line for line in journal if line.startswith("Close ")]
                self.assertEqual(len(opened), len(starts))
                self.assertEqual([line for line in journal if line.startswith("Open arguments")],
                                 [OPEN_ARGUMENTS] * len(starts))
                self.assertEqual(len(closed), len(outputs))
                for line in closed:
                    self.assertTrue(line.endswith(" SaveChanges=False"), line)

    def test_no_workbook_meets_a_dialog_that_nobody_can_answer(self):
        # The stand-in blocks, as a modal dialog would, unless the program answered beforehand.
        # file: content, target key, converted (else one ERROR with these words)
        cases = [
            ("encrypted.xls", "ENCRYPTED", "1", "密码不正确"),  # Open with a password no workbook has
            ("password.xls", None, "1", "工作簿有密码保护"),     # a real encrypted .xls says so
            ("links.xls", "LINKS", "1", None),                # UpdateLinks 0
            ("macro.xls", "MACRO", "1", None),                # AutomationSecurity 3 before Open
            ("changed.xls", "CHANGED", "1", None),            # Close with SaveChanges false
            ("compat.xlsx", "COMPAT", "2", None),             # CheckCompatibility false before SaveAs 56
        ]
        for name, content, key, words in cases:
            with self.subTest(name=name):
                clear_journal()
                folder = make_folder({"next.xlsx" if key == "2" else "next.xls": "next"})
                if content is None:
                    shutil.copy(os.path.join(CORPUS, "xlconv", name), folder)
                else:
                    with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
                        handle.write(content)
                where = windows_path(folder)
                lines, errors, stderr = self.converted([key, where, ""])
                target = "xls" if key == "2" else "xlsx"
                stem = name.rsplit(".", 1)[0]
                if words:
                    self.assertEqual(len(errors), 1, stderr)
                    self.assertIn(words, errors[0])
                    self.assertFalse(os.path.exists(os.path.join(folder, f"{stem}.{target}")))
                else:
                    self.assertEqual(errors, [])
                    self.assertIn(log_texts.done(f"{where}\\{stem}.{target}"), lines)
                self.assertIn(log_texts.done(f"{where}\\next.{target}"), lines)
                journal = read_journal()
                self.assertEqual([line for line in journal if line.startswith("Dialog")], [])
                self.assertEqual(journal[:len(GUARDS)], GUARDS)

    def test_calls_a_busy_excel_puts_off_are_retried(self):
        # After opening busy.xls the stand-in puts its next calls off, as a busy Excel does.
        # (Wine's COM retries a put-off call by itself; Windows leaves that to the program's
        # message filter. Either way no input may fail for it.)
        folder = make_folder({"busy.xls": "BUSY", "next.xls": "next"})
        where = windows_path(folder)
        lines, errors, _ = self.converted(["1", where, ""])
        self.assertEqual(errors, [])
        for name in ("busy.xlsx", "next.xlsx"):
            self.assertIn(log_texts.done(f"{where}\\{name}"), lines)
        self.assertIn("Rejected a call: busy", read_journal())

    def test_only_workbooks_that_fit_the_xls_grid_are_saved_as_xls(self):
        # name: the stand-in's last row and column with content, and whether that fits
        books = {"rows.xlsx": (70000, 3, False), "columns.xlsx": (2, 300, False),
                 "fits.xlsx": (65536, 256, True)}
        folder = make_folder({name: f"GRID {rows} {columns}\n" for name, (rows, columns, _) in books.items()})
        where = windows_path(folder)
        lines, errors, stderr = self.converted(["2", where, ""])
        self.assertEqual(len(errors), 2, stderr)
        journal = read_journal()
        for name, (rows, columns, fits) in books.items():
            output = f"{where}\\{name[:-1]}"
            if fits:
                self.assertIn(log_texts.done(output), lines)
                self.assert_written_by_stand_in(os.path.join(folder, name[:-1]), 56)
            else:
                self.assertFalse(os.path.exists(os.path.join(folder, name[:-1])))
                mine = [e for e in errors if f"无法保存[{output}]" in e]
                self.assertEqual(len(mine), 1, errors)
                self.assertIn(f"工作表[数据]的内容有 {rows} 行、{columns} 列", mine[0])
                self.assertIn("65536 行、256 列", mine[0])
                self.assertNotIn(f"SaveAs {output} 56", journal)
            self.assertIn(f"Close {where}\\{name} SaveChanges=False", journal)

    def test_an_office_excel_is_answered_before_it_asks(self):
        # name: content, and how the input ends: converted, or the ERROR's words
        folder = make_folder({"shared.xls": "SHARED", "ignore.xls": "IGNORE", "blocked.xls": "BLOCKED",
                              "z.xls": "z"})
        with open(os.path.join(folder, "textread.xls"), "wb") as handle:
            handle.write(package_marked(b"TEXTREAD"))  # sound: a damaged package fails before Open
        patched_sheet_list(os.path.join(CORPUS, "calamine", "any_sheets.xls"), os.path.join(folder, "macro.xls"), 0, 5, 1)
        with open(os.path.join(folder, "irm.xls"), "wb") as handle:
            handle.write(compound_file({"\x06DataSpaces": b"\0" * 4096, "\x09DRMContent": os.urandom(4096)}))
        ends = {"shared.xls": None, "ignore.xls": None, "z.xls": None, "blocked.xls": "文件阻止设置",
                "textread.xls": "文件已损坏", "macro.xls": "Excel 4.0 宏表", "irm.xls": "信息权限管理"}
        where = windows_path(folder)
        clear_journal()
        began = time.monotonic()
        lines, errors, stderr = self.converted(["1", where, ""])
        # Each answered at once: none waits for its 300 s bound (the whole run takes seconds,
        # and a busy machine's minute or two stays below it).
        self.assertLess(time.monotonic() - began, 150)
        journal = read_journal()
        for name, words in ends.items():
            source = f"{where}\\{name}"
            outcome = lines[lines.index(log_texts.started(source)) + 1]
            if words is None:
                self.assertEqual(outcome, log_texts.done(source + "x"))
            else:
                self.assertIn(words, outcome)
                self.assertIn(source, outcome)
                self.assertFalse(os.path.exists(os.path.join(folder, name + "x")))
        self.assertEqual(len(errors), 4, stderr)
        # A shared workbook's conflicts are resolved in SaveAs's arguments; a busy Excel's
        # calls are made again; what cannot be opened safely is never opened.
        self.assertNotIn("Dialog resolve conflicts", journal)
        self.assertEqual(journal.count("SaveAs arguments ConflictResolution=2"), 3)
        self.assertIn("Ignored a call: busy", journal)
        for name in ("macro.xls", "irm.xls"):
            self.assertNotIn(f"Open {where}\\{name}", journal)
        self.assertIn(f"Close {where}\\textread.xls SaveChanges=False", journal)
        self.assertFalse([line for line in journal if line.startswith("Dialog")], journal)

    def test_saving_keeps_each_copy_as_its_target_wants(self):
        # target key, {file: content}, how each ends (None: converted, else the ERROR's
        # words), whether the copies keep CheckCompatibility False (saved in the file, as
        # Excel does: only an .xls copy must carry it)
        cases = [
            ("1", {"plain.xls": "plain", "bare.xls": "BAREIGNORE"}, {"plain.xls": None, "bare.xls": None}, False),
            ("2", {"plain.xlsx": "plain", "blocked.xlsx": "SAVEBLOCKED"},
             {"plain.xlsx": None, "blocked.xlsx": "]：Excel 的文件阻止设置不允许保存为这种类型的文件：请在 Excel 的“信任中心 > 文件阻止设置”里"},
             True),
        ]
        for key, files, ends, keepsCheck in cases:
            with self.subTest(key=key):
                folder = make_folder(files)
                where = windows_path(folder)
                target = "xlsx" if key == "1" else "xls"
                clear_journal()
                lines, errors, stderr = self.converted([key, where, ""])
                self.assertEqual(len(errors), sum(1 for words in ends.values() if words), stderr)
                for name, words in ends.items():
                    output = name.rsplit(".", 1)[0] + "." + target
                    outcome = lines[lines.index(log_texts.started(f"{where}\\{name}")) + 1]
                    if words is None:
                        self.assertEqual(outcome, log_texts.done(f"{where}\\{output}"))
                        copy = read_text(os.path.join(folder, output))
                        self.assertEqual("check compatibility False\n" in copy, keepsCheck, copy)
                        self.assertNotIn("check compatibility True", copy)
                    else:
                        self.assertTrue(outcome.startswith(f"无法保存[{where}\\{output}{words}"), outcome)
                        self.assertFalse(os.path.exists(os.path.join(folder, output)))
                self.assertFalse([name for name in os.listdir(folder) if name.startswith("~")], os.listdir(folder))
                journal = read_journal()
                checks = [line for line in journal if line.startswith("CheckCompatibility")]
                self.assertEqual(checks, ["CheckCompatibility False"] * len(ends) if keepsCheck else [])
                if "bare.xls" in files:
                    # A busy Excel's VBA_E_IGNORE answered bare is made again, as inside an exception.
                    self.assertIn("Ignored a call bare: busy", journal)

    def test_each_copy_keeps_its_sources_calculation_mode(self):
        # Excel takes its instance's mode from the first workbook opened in it and writes the
        # instance's mode into every workbook it saves: a manual workbook first, then an
        # automatic one, in one instance. target key, the real workbook, its extension
        for key, real, extension, make_manual in (("1", "calamine/any_sheets.xls", "xls", manual_xls),
                                                  ("2", "calamine/merge_cells.xlsx", "xlsx", manual_xlsx)):
            with self.subTest(source=real):
                folder = make_folder({})
                make_manual(os.path.join(CORPUS, real), os.path.join(folder, f"a-manual.{extension}"))
                shutil.copy(os.path.join(CORPUS, real), os.path.join(folder, f"b-auto.{extension}"))
                where = windows_path(folder)
                clear_journal()
                lines, errors, stderr = self.converted([key, where, ""])
                self.assertEqual(errors, [], stderr)
                journal = read_journal()
                opened = [line for line in journal if line.startswith("Open ") and not line.startswith("Open arguments")]
                self.assertEqual(opened, [f"Open {where}\\a-manual.{extension}", f"Open {where}\\b-auto.{extension}"])
                self.assertEqual(journal.count("Session calculation -4135"), 1, journal)
                # Set only where the instance's mode is another: for the automatic one.
                self.assertEqual([line for line in journal if line.startswith("Calculation ")], ["Calculation -4105"])
                self.assertEqual([line for line in journal if line.startswith("SaveAs calculation ")],
                                 ["SaveAs calculation -4135", "SaveAs calculation -4105"])
                target = "xlsx" if key == "1" else "xls"
                for name, mode in (("a-manual", -4135), ("b-auto", -4105)):
                    self.assertIn(log_texts.done(f"{where}\\{name}.{target}"), lines)
                    self.assertIn(f"calculation {mode}\n", read_text(os.path.join(folder, f"{name}.{target}")))

    def test_names_excel_refuses_convert_under_their_own_names(self):
        parent = make_folder({})
        # A folder deep enough that the source's full path takes 230 characters.
        deep = os.path.join(parent, "d" * max(1, 230 - len(windows_path(parent)) - len("\\long.xls") - 1))
        os.mkdir(deep)
        folder = make_folder({"报表[1].xls": "a", "appear.xls": "APPEAR", "z.xls": "z"})
        with open(os.path.join(deep, "long.xls"), "w") as handle:
            handle.write("long")
        where = windows_path(folder)
        long_source = windows_path(os.path.join(deep, "long.xls"))
        self.assertEqual(len(long_source), 230)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        for name in ("报表[1].xls", "z.xls"):
            self.assertIn(log_texts.done(f"{where}\\{name}x"), lines)
            self.assert_written_by_stand_in(os.path.join(folder, name + "x"), 51)
        # A name taken while Excel saved is left as it is, and the ERROR says so.
        self.assertEqual(len(errors), 1, stderr)
        self.assertIn(f"无法保存[{where}\\appear.xlsx]：这个文件已存在，没有覆盖它", errors[0])
        self.assertEqual(read_text(os.path.join(folder, "appear.xlsx")), "written meanwhile\n")
        self.assertFalse([name for name in os.listdir(folder) if name.startswith("~")], os.listdir(folder))
        lines, errors, stderr = self.converted(["1", long_source, ""])
        self.assertEqual(errors, [], stderr)
        self.assertEqual(lines, [log_texts.started(long_source), log_texts.done(long_source + "x")])
        self.assert_written_by_stand_in(os.path.join(deep, "long.xlsx"), 51)
        self.assertFalse([line for line in read_journal() if line.startswith("Open ") and len(line) > 5 + 218])

    def test_a_copy_whose_move_is_refused_is_placed_or_told_where_it_is(self):
        # A scanner holds the copy just closed for a moment: the move is tried again. A
        # hold that lasts, as Controlled folder access refuses the program and lets Excel
        # write: Excel saves under the name itself, and the temporary copy goes once let go.
        # Where Excel refuses the name too, the ERROR says where the copy is.
        folder = make_folder({"scanned.xls": "SCANNED", "guarded.xls": "GUARDED", "报表[2].xls": "GUARDED"})
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        for name in ("scanned.xlsx", "guarded.xlsx"):
            self.assertIn(log_texts.done(f"{where}\\{name}"), lines)
            self.assert_written_by_stand_in(os.path.join(folder, name), 51)
        journal = read_journal()
        held = [line[len("Holding "):] for line in journal if line.startswith("Holding ")]
        self.assertEqual(len(held), 3, journal)
        # Excel itself saved the one whose hold lasted (the first in the folder's order),
        # from the copy it had saved.
        self.assertEqual([copy for copy in held if f"Open {copy}" in journal], held[:1])
        self.assertIn(f"SaveAs {where}\\guarded.xlsx 51", journal)
        self.assertEqual(len(errors), 1, stderr)
        placed = re.search(r"无法把副本放到\[(.*?)\]：.*副本留在\[(.*?)\]", errors[0])
        self.assertIsNotNone(placed, errors[0])
        self.assertEqual(placed.group(1), f"{where}\\报表[2].xlsx")
        copy = unix_path(placed.group(2))
        self.assert_written_by_stand_in(copy, 51)
        os.remove(copy)
        self.assertFalse(os.path.exists(os.path.join(folder, "报表[2].xlsx")))
        self.assertFalse([name for name in os.listdir(folder) if name.startswith("~")], os.listdir(folder))

    def test_a_file_excel_shows_only_in_protected_view_fails_in_words(self):
        # Open fails, or answers a workbook whose every call fails (Microsoft does not say
        # which): either way the window is closed and the file fails with what to do.
        folder = make_folder({"a.xls": "PROTECTED", "b.xls": "PROTECTEDFAIL", "c.xls": "c"})
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        journal = read_journal()
        self.assertEqual(len(errors), 2, stderr)
        for name, error in zip(("a.xls", "b.xls"), errors):
            self.assertIn(f"无法打开[{where}\\{name}]：Excel 只肯在“受保护的视图”里打开它", error)
            self.assertIn(f"Protected View closed {where}\\{name}", journal)
            self.assertFalse(os.path.exists(os.path.join(folder, name + "x")))
        self.assertNotIn("Call on a workbook in Protected View", journal)
        self.assertIn(log_texts.done(f"{where}\\c.xlsx"), lines)

    def test_a_source_another_program_holds_fails_once_unopened(self):
        # The checks before Open cannot read a file another program holds for itself, and
        # Excel could not open it either: one ERROR in words, and Excel is not asked.
        folder = make_folder({"held.xls": "a", "free.xls": "b"})
        where = windows_path(folder)
        clear_journal()
        locker = subprocess.Popen([WINE_LOADER, STAND_IN_EXE, "/lock", f"{where}\\held.xls"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=WINE_TEST_TMP)
        try:
            wait_for_journal("Locked")
            lines, errors, stderr = self.converted(["1", where, ""])
        finally:
            locker.kill()
            locker.wait()
        self.assertEqual(len(errors), 1, stderr)
        self.assertIn(f"无法读取[{where}\\held.xls]：另一个程序独占着这个文件", errors[0])
        self.assertNotIn(f"Open {where}\\held.xls", read_journal())
        self.assertIn(log_texts.done(f"{where}\\free.xlsx"), lines)

    def test_a_source_gone_while_it_converts_fails_in_words(self):
        # Deleted once Excel has read it: no copy, one ERROR in words naming the source only.
        folder = make_folder({"vanish.xls": "VANISH", "z.xls": "z"})
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertIn(f"Source deleted {where}\\vanish.xls", read_journal())
        self.assertEqual(len(errors), 1, stderr)
        self.assertTrue(errors[0].endswith(f"找不到[{where}\\vanish.xls]：这个文件已经不在了（被移走或删除了），没有转换："
                                           "请确认它现在的位置后再转换"), errors[0])
        self.assertFalse(os.path.exists(os.path.join(folder, "vanish.xlsx")))
        self.assertIn(log_texts.done(f"{where}\\z.xlsx"), lines)

    def test_an_excel_that_never_answers_its_start_is_ended(self):
        self.mark_stand_in("dialog-at-start")
        folder = make_folder({"a.xls": "a"})
        where = windows_path(folder)
        clear_journal()
        # Meanwhile the user starts Excel from the desktop: only the server the creation
        # started is ended, never the user's.
        users = []

        def start_users_excel():
            wait_for_journal("Dialog at start")
            users.append(subprocess.Popen([WINE_LOADER, STAND_IN_EXE], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, cwd=WINE_TEST_TMP))
            wait_for_journal("A user's Excel started")

        starter = threading.Thread(target=start_users_excel)
        starter.start()
        began = time.monotonic()
        lines, errors, stderr = self.converted(["1", where, ""])
        starter.join()
        # Ended at the start's 60 s bound, not after the dialog's 10 minutes (with room for a
        # busy machine's slower starts of Wine's processes).
        self.assertLess(time.monotonic() - began, 240)
        try:
            self.assertIn("A user's Excel started", read_journal())
            self.assertIsNone(users[0].poll(), "the user's Excel was ended")
        finally:
            for user in users:
                user.kill()
                user.wait()
        # One ERROR that says why, and the run goes on as with no Excel.
        self.assertEqual(len(errors), 1, stderr)
        self.assertIn("Excel 没有启动完成，已结束它", errors[0])
        self.assertNotIn(log_texts.started(f"{where}\\a.xls"), lines)
        self.assertTrue(wait_until_gone(OUTLIVE_LIMIT), "the stand-in outlived the program")

    def test_an_excel_whose_creation_fails_is_ended_and_told_in_words(self):
        # A damaged registration: the server starts, and its creation fails with
        # E_NOINTERFACE; Windows leaves the server running, the program ends it.
        self.mark_stand_in("no-interface")
        folder = make_folder({"a.xls": "a", "b.xls": "b"})
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertIn("No interface", read_journal())
        self.assertEqual(len(errors), 1, stderr)
        self.assertIn("Excel 没能启动，已结束它启动的进程：Excel 的安装或注册已损坏", errors[0])
        self.assertIn("修复 Office", errors[0])
        self.assertIn("0x80004002", errors[0])
        self.assertNotIn(log_texts.started(f"{where}\\a.xls"), lines)
        self.assertTrue(wait_until_gone(OUTLIVE_LIMIT), "the server whose creation failed outlived the program")

    def test_an_instance_without_its_safety_settings_opens_nothing(self):
        self.mark_stand_in("refuse-safety-settings")
        folder = make_folder({"a.xls": "a", "b.xls": "b"})
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        journal = read_journal()
        self.assertIn("AutomationSecurity refused", journal)
        self.assertFalse([line for line in journal if line.startswith("Open ")], journal)
        for name in ("a.xls", "b.xls"):
            outcome = lines[lines.index(log_texts.started(f"{where}\\{name}")) + 1]
            self.assertIn("安全设置没能设好", outcome)
        self.assertEqual(len(errors), 3, stderr)  # the setting itself, then each input

    def test_every_call_is_made_in_us_english(self):
        # An English Excel on a machine with other regional settings (Chinese, say) fails
        # every name and call in the user's locale with DISP_E_UNKNOWNLCID; US English serves.
        self.mark_stand_in("english-only")
        # target key, source, output, its format code
        for key, source, output, code in (("1", "a.xls", "a.xlsx", 51), ("2", "b.xlsx", "b.xls", 56)):
            with self.subTest(source=source):
                folder = make_folder({source: "x"})
                where = windows_path(folder)
                clear_journal()
                lines, errors, stderr = self.converted([key, where, ""])
                self.assertEqual(errors, [], stderr)
                self.assertEqual(lines, [log_texts.started(f"{where}\\{source}"), log_texts.done(f"{where}\\{output}")])
                self.assert_written_by_stand_in(os.path.join(folder, output), code)
                journal = read_journal()
                self.assertFalse([line for line in journal if line.startswith("Unknown locale")], journal)
                self.assertEqual(journal[:len(GUARDS)], GUARDS)
                self.assertEqual(journal[-1], "Quit")

    def test_an_excel_that_lingers_after_quit_is_ended(self):
        folder = make_folder({"linger.xls": "LINGER"})
        where = windows_path(folder)
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertIn(log_texts.done(f"{where}\\linger.xlsx"), lines)
        # Every file has its outcome and nothing is lost: ended without a word.
        self.assertEqual(errors, [], stderr)
        self.assertIn("Lingering after Quit", read_journal())
        self.assertTrue(wait_until_gone(OUTLIVE_LIMIT), "the stand-in outlived the program")

    def test_a_workbook_a_user_opened_in_the_hidden_excel_is_left_to_the_user(self):
        # A user's double-click lands in the hidden instance while a.xls converts (since
        # Excel 2013 IgnoreRemoteRequests does not keep it out): with its alerts off Quit
        # would discard it, and the program's job would end the process with the program.
        folder = make_folder({"a.xls": "FOREIGN", "b.xls": "b"})
        where = windows_path(folder)
        clear_journal()
        try:
            self.assert_left_to_the_user(where)
        finally:
            # The user's Excel, left running as it should be, goes before the next test.
            for pid in stand_in_processes():
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)

    def assert_left_to_the_user(self, where):
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertEqual(errors, [], stderr)
        for name in ("a.xlsx", "b.xlsx"):
            self.assertIn(log_texts.done(f"{where}\\{name}"), lines)
        warnings = [LOG_PREFIX.sub("", line) for line in stderr.splitlines() if line.startswith("[WARNING]")]
        self.assertEqual(len(warnings), 1, stderr)
        self.assertTrue(warnings[0].startswith("在 xlconv 隐藏的 Excel 里发现了转换期间打开的工作簿"
                                               "[C:\\users\\Public\\Documents\\预算 2027.xlsx]，"), warnings[0])
        self.assertIn("没有退出这个 Excel，已把它显示出来并让它继续运行", warnings[0])
        journal = read_journal()
        self.assertNotIn("Quit", journal)
        counted = journal.index("Workbooks counted: 1")
        for line in ("UserControl True", "Visible True", "DisplayAlerts True", "Interactive True", "EnableEvents True"):
            self.assertIn(line, journal[counted:])
        # The program has ended, and with it its job: the user's Excel is still running.
        self.assertFalse(wait_until_gone(10), "the user's Excel was ended with the program")

    def test_lost_instances_promise_a_fresh_one_only_where_one_serves(self):
        folder = make_folder({f"a{i}.xls": "CRASH" for i in range(1, 5)} | {"z.xls": "z"})
        where = windows_path(folder)
        lines, _, _ = self.converted(["1", where, ""])
        # In the order the folder gave them: three fresh starts in a row at most, and a
        # promise of one only where it will serve.
        fresh, lost = 0, False
        for at, line in enumerate(lines):
            source = log_texts.path_in(line, log_texts.STARTED)
            if source is None:
                continue
            outcome = lines[at + 1]
            if lost and fresh >= 3:
                self.assertIn("已连续 3 次意外退出或超时，不再启动新的实例，这个文件没有转换", outcome)
                continue
            if lost:
                fresh += 1
            if source.endswith("z.xls"):
                self.assertEqual(outcome, log_texts.done(source + "x"))
                fresh, lost = 0, False
            else:
                promise = "；下一个文件由新启动的实例转换" if fresh < 3 else "；不再启动新的实例，后面的文件不会转换"
                self.assertTrue(outcome.endswith(promise), (fresh, outcome))
                lost = True

    def test_results_that_became_errors_on_opening_are_told(self):
        # The stand-in computes the formulas of a workbook named "udf" as #NAME?, as Excel
        # does for add-in and VBA functions an automation instance does not load.
        folder = make_folder({})
        for name in ("udf.xls", "plain.xls"):
            shutil.copy(os.path.join(CORPUS, "xlrd", "formula_test_sjmachin.xls"), os.path.join(folder, name))
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertEqual(errors, [], stderr)
        source = f"{where}\\udf.xls"
        at = lines.index(log_texts.started(source))
        self.assertRegex(lines[at + 1], r"^文档\[" + re.escape(source) + r"\]打开时 Excel 重新计算了公式，\d+ 个公式的结果"
                         r"变成了错误值（第一个：\S+!\w+\d+，原来是 .+，现在是 #NAME\?）")
        self.assertEqual(lines[at + 2], log_texts.done(source + "x"))
        plain = f"{where}\\plain.xls"
        at = lines.index(log_texts.started(plain))
        self.assertEqual(lines[at + 1], log_texts.done(plain + "x"))
        self.assertTrue([line for line in read_journal() if line.startswith("Value2 of ")])

    def test_what_a_copy_lacks_is_told_before_its_outcome(self):
        # A real .xls whose VBA project holds a procedure: the program reads the file itself
        # before SaveAs, as on Linux, with the same text; a VBA project of empty modules
        # loses nothing, and Excel keeps chart and very hidden sheets. Excel renames the
        # names that are cells in the larger grid (SW1 becomes _SW1).
        folder = make_folder({})
        for name in ("calamine/issues.xls", "calamine/any_sheets.xls", "xlconv/cell-names.xls"):
            shutil.copy(os.path.join(CORPUS, name), folder)
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertEqual(errors, [], stderr)
        renamed = "在 xlsx 里是单元格地址的名称（SW1 等 2 个）：Excel 会在名称前加 _（SW1 变成 _SW1），用到它们的公式随之改变"
        for name, lost in (("issues.xls", ["VBA 宏（1 个模块，1 个过程）"]), ("any_sheets.xls", []),
                           ("cell-names.xls", [renamed])):
            source, output = f"{where}\\{name}", f"{where}\\{name}x"
            start = lines.index(log_texts.started(source))
            self.assertEqual(lines[start + 1:start + 2 + len(lost)],
                             [f"文档[{source}]保存为 xlsx 后会丢失：{what}" for what in lost] + [log_texts.done(output)])
            self.assert_written_by_stand_in(os.path.join(folder, name + "x"), 51)
        self.assertFalse([line for line in read_journal() if "CheckCompatibility True" in line])

    def test_damaged_files_fail_before_open_and_damaged_properties_are_told(self):
        # Excel would offer to repair a damaged file in a dialog nobody answers: the program
        # reads the file itself first. A damaged summary stream loses no cell: converted,
        # with a WARNING before the outcome.
        profiles = os.path.join(CORPUS, "xlrd", "profiles.xls")
        folder = make_folder({})
        for name, data in (("chain.xls", broken_chain(profiles, "Workbook", 5, "first")),
                           ("summary.xls", broken_chain(profiles, "\x05SummaryInformation", 1, "first"))):
            with open(os.path.join(folder, name), "wb") as handle:
                handle.write(data)
        where = windows_path(folder)
        chain, summary = f"{where}\\chain.xls", f"{where}\\summary.xls"
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertEqual(len(errors), 1, stderr)
        outcome = lines[lines.index(log_texts.started(chain)) + 1]
        self.assertTrue(outcome.startswith(f"无法打开[{chain}]：文件已损坏"), outcome)
        self.assertIn("Workbook 流不完整", outcome)
        self.assertNotIn(f"Open {chain}", read_journal())
        self.assertFalse(os.path.exists(os.path.join(folder, "chain.xlsx")))
        at = lines.index(log_texts.started(summary))
        self.assertTrue(lines[at + 1].startswith(f"文档[{summary}]有损坏的部分："), lines[at + 1])
        self.assertIn("SummaryInformation", lines[at + 1])
        self.assertEqual(lines[at + 2], log_texts.done(summary + "x"))
        self.assert_written_by_stand_in(os.path.join(folder, "summary.xlsx"), 51)

    def test_vanished_excel_fails_one_input_and_a_fresh_one_serves_the_rest(self):
        # The stand-in's process ends in the middle of opening crash.xls.
        files = {"a.xls": "a", "crash.xls": "CRASH", "z.xls": "z"}
        folder = make_folder(files)
        where = windows_path(folder)
        status, stdout, stderr = run_program(["1", where, ""])
        self.assertEqual(status, 0, stderr)
        self.assert_one_run_on_console(stdout)
        self.assert_log_lines(stderr)
        errors = [line for line in stderr.splitlines() if line.startswith("[ERROR]")]
        self.assertEqual(len(errors), 1, stderr)
        self.assertIn(f"{where}\\crash.xls", errors[0])
        self.assertIn("Excel 已退出", errors[0])
        lines = [LOG_PREFIX.sub("", line) for line in stderr.splitlines()]
        for name in ("a.xlsx", "z.xlsx"):
            self.assertIn(log_texts.done(f"{where}\\{name}"), lines)
            self.assert_written_by_stand_in(os.path.join(folder, name), 51)

    def test_windows_path_rules(self):
        drive_root = make_folder({"book.xls": "x"})
        drive_link = os.path.join(WINEPREFIX, "dosdevices", "x:")
        if os.path.lexists(drive_link):
            os.remove(drive_link)
        os.symlink(drive_root, drive_link)
        self.addCleanup(os.remove, drive_link)
        upper = make_folder({"BOOK.XLS": "x"})
        slashes = make_folder({"s.xls": "x"})
        relative = make_folder({"r.xls": "x"})
        # typed path, run in, target key, log text of the source, of the output; output file
        cases = [
            # Drive letters ignore case: BOOK.xls "exists" (the source itself), so _new.
            (windows_path(upper) + "\\BOOK.XLS", None, "2", windows_path(upper) + "\\BOOK.XLS",
             windows_path(upper) + "\\BOOK_new.xls", os.path.join(upper, "BOOK_new.xls"), 56),
            # A file in a drive root keeps the root's own separator before the joined "/".
            ("X:\\book.xls", None, "1", "X:\\book.xls", "X:\\\\book.xlsx",
             os.path.join(drive_root, "book.xlsx"), 51),
            # Forward slashes as typed still reach Excel as backslashes.
            (windows_path(slashes).replace("\\", "/") + "/s.xls", None, "1",
             windows_path(slashes) + "\\s.xls", windows_path(slashes) + "\\s.xlsx",
             os.path.join(slashes, "s.xlsx"), 51),
            # A relative path is taken from the current directory.
            ("r.xls", relative, "1", windows_path(relative) + "\\r.xls", windows_path(relative) + "\\r.xlsx",
             os.path.join(relative, "r.xlsx"), 51),
        ]
        for typed, cwd, key, source, output, written, code in cases:
            with self.subTest(typed=typed):
                lines, _, _ = self.converted([key, typed, ""], cwd=cwd)
                self.assertEqual(lines, [log_texts.started(source), log_texts.done(output)])
                self.assert_written_by_stand_in(written, code)
                # Excel is given one separator between names, whatever the log shows.
                saved = [line for line in read_journal() if line.startswith("SaveAs ")]
                self.assertFalse([line for line in saved if chr(92) * 2 in line[len("SaveAs "):]], saved)

    def test_console_window_keeps_chinese_both_ways(self):
        # Typed in, shown back and logged through the console's own UTF-16 calls.
        parent = make_folder({})
        folder = os.path.join(parent, "表格")
        os.mkdir(folder)
        with open(os.path.join(folder, "甲.xls"), "w", encoding="utf-8") as handle:
            handle.write("x")
        where = windows_path(folder)
        console = ConsoleSession(cwd=parent)
        try:
            shown = console.wait_for(MENU + "转换类型:")
            console.type("1\r")
            shown = console.wait_for("文件路径:", shown)
            console.type(where + "\r")
            shown = console.wait_for("] " + log_texts.done(f"{where}\\甲.xlsx") + "\n", shown)
            shown = console.wait_for(PAUSE_PROMPT, shown)
            console.type("x")
            shown = console.wait_for("转换类型:", shown)
            console.type("\x1a\r")  # Ctrl+Z, Enter: the end of input on a console
            self.assertEqual(console.process.wait(timeout=EVENT_LIMIT), 0)
        finally:
            console.close()
        self.assert_written_by_stand_in(os.path.join(folder, "甲.xlsx"), 51)

    def test_excel_never_outlives_the_program_stuck_in_a_call(self):
        # The stand-in stops answering in the middle of opening this one, as a stuck Excel.
        for how in ("killed", "interrupted"):
            with self.subTest(how=how):
                clear_journal()
                folder = make_folder({"stuck.xls": "STUCK"})
                with program_in_background(["1", windows_path(folder) + "\\stuck.xls"]) as program:
                    wait_for_journal("Stuck")
                    # Killed: the program's job object takes Excel with it. Interrupted: Quit
                    # is never answered, so the program ends Excel's process itself.
                    program.send_signal(signal.SIGKILL if how == "killed" else signal.SIGINT)
                    program.wait(timeout=EVENT_LIMIT)
                self.assertTrue(wait_until_gone(OUTLIVE_LIMIT), f"a stand-in Excel outlived the {how} program")

    def test_a_call_past_its_bound_ends_excel_and_a_fresh_one_serves_the_next_input(self):
        # The stand-in never returns from closing the first one, which the program does once
        # it is saved, before moving the copy to its name; the bound on Close is 60 s. Past
        # it Excel is ended: the copy, complete, is moved and a fresh instance serves b. Its
        # process is known from its creation, not from its window, which it refuses.
        self.mark_stand_in("no-window")
        folder = make_folder({"a.xls": "STUCKCLOSE", "b.xls": "b"})
        where = windows_path(folder)
        clear_journal()
        lines, errors, stderr = self.converted(["1", where, ""])
        self.assertEqual(errors, [], stderr)
        self.assertIn("Stuck", read_journal())
        self.assertEqual(read_journal().count("Visible False"), 2)
        for name in ("a.xlsx", "b.xlsx"):
            self.assertIn(log_texts.done(f"{where}\\{name}"), lines)
            self.assert_written_by_stand_in(os.path.join(folder, name), 51)
        self.assertTrue(wait_until_gone(OUTLIVE_LIMIT))

    def test_interrupt_quits_excel(self):
        # The stand-in keeps opening this one, answering other calls, until it is quit.
        folder = make_folder({"slow.xls": "SLOW"})
        with program_in_background(["1", windows_path(folder) + "\\slow.xls"]) as program:
            deadline = time.monotonic() + EVENT_LIMIT
            while not any(line.startswith("Open ") for line in read_journal()):
                self.assertLess(time.monotonic(), deadline, "the stand-in was never asked to open")
                time.sleep(0.1)
            program.send_signal(signal.SIGINT)
            program.wait(timeout=EVENT_LIMIT)
        self.assertEqual(read_journal()[-1], "Quit")


if __name__ == "__main__":
    unittest.main()
