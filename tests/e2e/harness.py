"""Drives the built xlconv binary: feeds the two prompts on standard input, reads the menu
and prompts from standard output and the log records from standard error."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import log_texts  # noqa: E402  (the tests take it, LOG_LINE and MENU from here)
from log_texts import LOG_LINE, MENU  # noqa: E402

BIN = os.environ.get("XLCONV_BIN", os.path.join(os.path.dirname(__file__), "../../build/xlconv"))
CORPUS = os.environ.get("XLCONV_CORPUS", os.path.join(os.path.dirname(__file__), "../corpus"))
PAUSE = "请按任意键继续. . ."
# The runs' temporary folder: the engine's profile lies inside it, and its path may hold
# anything a folder name may.
TMP_PREFIX = "xlconv tmp #%临时-"


class Run:
    def __init__(self, returncode, stdout, stderr, tmpdir):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.tmpdir = tmpdir

    def records(self):
        """(level, message) of every log line; fails on a line that is not a log record."""
        found = []
        for line in self.stderr.splitlines():
            match = LOG_LINE.match(line)
            if not match:
                raise AssertionError("not a log record: %r" % line)
            found.append((match.group(1), match.group(2)))
        return found

    def messages(self, level):
        return [message for lvl, message in self.records() if lvl == level]


class XlconvTestCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="xlconv-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def folder(self, name, files=()):
        """A fresh folder under the test's work folder holding copies of files (path or
        (name, bytes) pairs)."""
        path = os.path.join(self.work, name)
        os.makedirs(path)
        for item in files:
            if isinstance(item, tuple):
                with open(os.path.join(path, item[0]), "wb") as f:
                    f.write(item[1])
            else:
                shutil.copy(item, path)
        return path

    def xlconv(self, stdin_text, cwd=None, timeout=600, prefix=()):
        """Runs xlconv (behind the command prefix, if any) to the end of its input with a
        private temporary folder, then checks that it left no engine process and nothing in
        that folder."""
        tmpdir = tempfile.mkdtemp(prefix=TMP_PREFIX, dir=self.work)
        os.chmod(tmpdir, 0o777)
        cache = os.path.join(self.work, "cache")  # the program's own cache lives on
        os.makedirs(cache, exist_ok=True)
        os.chmod(cache, 0o777)
        env = dict(os.environ, TMPDIR=tmpdir, HOME=tmpdir, XDG_CACHE_HOME=cache)
        proc = subprocess.run(list(prefix) + [BIN], input=stdin_text.encode("utf-8"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=cwd or self.work, env=env, timeout=timeout)
        # A file name that is not UTF-8 reaches the log as its bytes: they stay those bytes here.
        run = Run(proc.returncode, proc.stdout.decode("utf-8", "surrogateescape"),
                  proc.stderr.decode("utf-8", "surrogateescape"), tmpdir)
        self.assertEqual(os.listdir(tmpdir), [], "the run left temporary files behind")
        self.assertEqual(engine_processes(tmpdir), [], "an engine process outlived the program")
        return run


def engine_processes(tmpdir):
    """Pids of soffice processes whose profile lies under tmpdir (named as a path or a URL)."""
    names = (tmpdir, urllib.parse.quote(tmpdir))
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        if "soffice" in cmdline and any(name in cmdline for name in names):
            found.append(int(pid))
    return found


def snapshot(folder):
    """name -> bytes of every file directly inside folder."""
    contents = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                contents[name] = f.read()
    return contents
